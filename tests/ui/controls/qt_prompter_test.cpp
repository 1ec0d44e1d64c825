// The Qt prompter's dialogs as they are set up, without showing them: a message box shows no
// empty band for the text's closing line breaks, and a save dialog asks before it overwrites.

#include "ui/controls/qt_prompter.h"

#include <gtest/gtest.h>

#include <QFileDialog>

#include "core/platform/gbk.h"
#include "support/qt_app.h"

namespace kvt {

// messageBoxText takes GBK bytes, so each UTF-8 case goes through gbk() first. Every CRLF becomes
// one \n and the whole closing run of breaks is dropped, while a blank line inside the text stays.
// A text made only of breaks ends up empty.
TEST(QtPrompter, MessageTextKeepsItsLinesButNotTheClosingBreaks) {
    struct Case {
        const char* text;  // UTF-8
        const char* shown;
    };
    const Case cases[] = {
        {"请选择公式\r\n", "请选择公式"},
        {"第一行\r\n第二行\r\n", "第一行\n第二行"},
        {"空行之后\r\n\r\n结束\r\n\r\n", "空行之后\n\n结束"},
        {"没有换行", "没有换行"},
        {"\r\n", ""},
        {"单独\n换行\n", "单独\n换行"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageBoxText(gbk(c.text)), QString::fromUtf8(c.shown)) << c.text;
}

// The input is label|pattern pairs closed by an extra bar. A label that already contains its
// pattern is used alone, otherwise the pattern is appended in brackets: 方案|*.tes gives "方案
// (*.tes)". Semicolons between patterns turn into spaces, and pairs are joined with ;; as Qt
// expects.
TEST(QtPrompter, FileFiltersAsTheDialogReadsThem) {
    struct Case {
        const char* filter;  // UTF-8
        const char* shown;
    };
    const Case cases[] = {
        {"(*.xls)|*.xls||", "(*.xls)"},
        {"程序交易评测方案(*.tes)|*.tes||", "程序交易评测方案(*.tes)"},
        {"方案|*.tes||", "方案 (*.tes)"},
        {"文本|*.txt;*.csv|所有文件|*.*||", "文本 (*.txt *.csv);;所有文件 (*.*)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qtFileFilter(gbk(c.filter)), QString::fromUtf8(c.shown)) << c.filter;
}

TEST(QtPrompter, SaveDialogConfirmsOverwritingAndIsNeverReadOnly) {
    test::testApplication();
    QFileDialog dialog;
    // Both options start out set the wrong way, so the checks below pass only if prepareFileDialog
    // clears them itself and does not lean on Qt's defaults.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);  // as a careless caller left it
    dialog.setOption(QFileDialog::ReadOnly, true);
    FileRequest r;
    r.save = true;
    r.title = gbk("保存文件");
    r.filter = "(*.xls)|*.xls||";
    r.defaultName = gbk("2024年3月5日9点7分2秒.xls");
    r.defaultSuffix = "xls";
    prepareFileDialog(dialog, r);
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
    EXPECT_FALSE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_FALSE(dialog.testOption(QFileDialog::ReadOnly));
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("保存文件"));
    EXPECT_EQ(dialog.nameFilters(), QStringList{"(*.xls)"});
    EXPECT_EQ(dialog.defaultSuffix(), "xls");

    QFileDialog open;
    // With save false the dialog must name a file that already exists, hence ExistingFile here
    // against AnyFile above, which lets the user type a new name.
    prepareFileDialog(open, FileRequest{false, "", "(*.tes)|*.tes||", "", ""});
    EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(open.fileMode(), QFileDialog::ExistingFile);
}

}  // namespace kvt
