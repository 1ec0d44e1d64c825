// The report pane lines the report's byte columns up on screen: every value column starts at
// the same x on every line, whether its label is Chinese, Latin or mixed; the font that does
// this is chosen by measurement, and the designed "宋体" stands for the system's Chinese font.

#include "ui/results/report_pane.h"

#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QTextBlock>
#include <set>

#include "core/engine/eval_result.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/results/report.h"
#include "support/qt_app.h"
#include "ui/controls/report_font.h"

namespace kvt {
namespace {

// The index in a line's characters of the one that starts at GBK byte `byte`, or −1 when the
// line is shorter: a Chinese character takes two bytes, a Latin one one.
int characterAtByte(const QString& line, int byte) {
    int bytes = 0;
    for (int i = 0; i < line.size(); ++i) {
        if (bytes == byte) return i;
        bytes += line[i].unicode() < 0x80 ? 1 : 2;
    }
    return -1;
}

EvalResult sampleResult() {
    EvalResult r{};
    setFieldText(r.code, "600001");
    setFieldText(r.name, gbk("模拟股份17"));
    r.initialCapital = 1000000;
    r.finalCapital = 1234567.89;
    r.firstDate = 20230103;
    r.lastDate = 20231229;
    r.netProfit[sideTotal] = 234567.89;
    r.netProfit[sideLong] = -1234.5;
    r.trades[sideTotal] = 12;
    r.marRatio = 1.25f;
    return r;
}

}  // namespace

TEST(ReportPane, ValueColumnsStartAtOneXOnEveryLine) {
    test::testApplication();
    ReportPane pane;
    pane.resize(900, 600);
    pane.setReport(reportText(sampleResult()));
    pane.show();
    EXPECT_TRUE(alignsGbkColumns(pane.font()))
        << "no installed font lines GBK columns up; fonts-wqy-zenhei provides one (./kvt deps)";

    // The x of columns 2, 3 and 4 (bytes 25, 45 and 65) on every line long enough to have
    // them: lines with Chinese labels ("评测品种"), mixed ones ("MAR比率"), and the header.
    int lines = 0;
    std::set<int> xs[3];
    for (QTextBlock b = pane.document()->begin(); b.isValid(); b = b.next()) {
        QString line = b.text();
        if (line.isEmpty() || line.startsWith('-')) continue;
        ++lines;
        for (int c = 0; c < 3; ++c) {
            int i = characterAtByte(line, 25 + 20 * c);
            if (i < 0) continue;
            QTextCursor cursor(b);
            cursor.setPosition(b.position() + i);
            xs[c].insert(pane.cursorRect(cursor).x());
        }
    }
    EXPECT_GT(lines, 50);
    for (int c = 0; c < 3; ++c) {
        ASSERT_FALSE(xs[c].empty()) << c;
        EXPECT_EQ(xs[c].size(), 1u)
            << "column " << c + 2 << " starts at " << xs[c].size() << " different x";
    }
    EXPECT_EQ(pane.lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_TRUE(pane.isReadOnly());
}

TEST(ReportFont, ChosenByMeasurement) {
    test::testApplication();
    // Chinese glyphs at exactly twice the Latin advance in the chosen family.
    QFont chosen = reportFont();
    EXPECT_TRUE(alignsGbkColumns(chosen)) << chosen.family().toStdString();
    EXPECT_DOUBLE_EQ(cjkAdvanceRatio(chosen), 2.0);
    EXPECT_FALSE(chosen.kerning());
    if (QFontDatabase::hasFamily("WenQuanYi Zen Hei Mono")) {
        EXPECT_EQ(reportFontFamily(), "WenQuanYi Zen Hei Mono");
    }
    // A fixed-pitch family whose Chinese glyphs are 5/3 of its Latin ones does not qualify.
    if (QFontDatabase::hasFamily("WenQuanYi Micro Hei Mono")) {
        QFont microHei("WenQuanYi Micro Hei Mono");
        EXPECT_NEAR(cjkAdvanceRatio(microHei), 5.0 / 3.0, 0.01);
        EXPECT_FALSE(alignsGbkColumns(microHei));
    }
    // A family that is not installed is not taken for the substitute the system offers.
    EXPECT_FALSE(alignsGbkColumns(QFont("No Such Family Mono")));
}

TEST(ReportFont, DesignedSongTiStandsForTheSystemsChineseFont) {
    test::testApplication();
    QString cjk = systemCjkFamily();
    ASSERT_FALSE(cjk.isEmpty()) << "no Chinese font installed";
    installFontSubstitutions();
    installFontSubstitutions();  // once is enough; again changes nothing
    QStringList substitutes = QFont::substitutes(QString::fromUtf8("宋体"));
    ASSERT_EQ(substitutes.size(), 1);
    EXPECT_EQ(substitutes.front().compare(cjk, Qt::CaseInsensitive), 0);
    QFont song(QString::fromUtf8("宋体"));
    song.setPixelSize(12);
    EXPECT_EQ(QFontInfo(song).family(), cjk);
}

}  // namespace kvt
