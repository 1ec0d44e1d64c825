// The instrument list's column of extended data: a chosen definition's latest value or rank, read
// from the user directory's files as EXTDATA_USER reads them, and read again after a refresh.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QSpinBox>
#include <QTableWidget>
#include <cstring>
#include <string>
#include <vector>

#include "core/extdata/ext_records.h"
#include "host/app/main_window.h"
#include "host/data/extdata_files.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace kvt::hostapp {
namespace {

// One instrument's index entry together with the points that belong to it.
struct Stored {
    int market;
    std::string code;
    std::vector<ExtDataPoint> points;
};

// The two files of definition number for the instruments given.
void writeFiles(const test::TempDir& dir, int number, const std::vector<Stored>& instruments) {
    // Both files grow in the same order, and that order is the only link between them: an entry
    // holds a count and no offset, so an instrument's points start after the sum of the counts
    // before it. In the refresh below 000001 has one point, so 600000's is the second record.
    std::string idx, dat;
    for (const Stored& s : instruments) {
        ExtIndexEntry e;
        // Zeroes the whole record first, so the bytes of the code field after the copied
        // characters are zero in the file.
        std::memset(&e, 0, sizeof e);
        e.market = static_cast<std::uint16_t>(s.market);
        std::memcpy(e.code, s.code.data(), s.code.size());
        e.count = static_cast<std::uint32_t>(s.points.size());
        idx.append(reinterpret_cast<const char*>(&e), sizeof e);
        dat.append(reinterpret_cast<const char*>(s.points.data()),
                   s.points.size() * sizeof(ExtDataPoint));
    }
    dir.write("extdata/extdata_" + std::to_string(number) + ".idx", idx);
    dir.write("extdata/extdata_" + std::to_string(number) + ".dat", dat);
}

// Finds the row by the code in column 1, so the tests don't depend on the row order. A cell
// without an item gives an empty text and a missing code "(no row)", which tells the two failures
// apart.
QString cell(QTableWidget* table, const char* code, int column) {
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 1) && table->item(r, 1)->text() == code)
            return table->item(r, column) ? table->item(r, column)->text() : QString();
    return "(no row)";
}

}  // namespace

TEST(ExtDataColumn, ShowsTheChosenDefinitionsLatestValue) {
    // Qt needs its application object before the first widget is made.
    test::testApplication();
    test::TempDir data, user;
    data.write("instruments.csv",
               "market,code,name,kind,multiplier,tick,decimals\n0,000001,a,stock,1,0.01,2\n"
               "1,600000,b,stock,1,0.01,2\n");
    data.write("day/0/000001.csv", "date,close\n2024-01-02,4\n");
    hostdata::MarketData market;
    ASSERT_TRUE(market.load(data.path()));
    // Declared before the window, which is given its address, and so destroyed after it.
    hostdata::ExtDataFiles files(user.path());
    // Two points for 000001, so that showing 12 proves the later one was taken and not 1.5; 600000
    // has no entry and shows "-".
    writeFiles(user, 7, {{0, "000001", {{20240102, 0, 1.5f}, {20240103, 0, 12.0f}}}});
    MainWindow window(market, [](unsigned, int) { return 0; });
    window.setExtDataFiles(&files);
    auto* table = window.findChild<QTableWidget*>("instruments");
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->isColumnHidden(5));
    window.showExtData(7);
    EXPECT_FALSE(table->isColumnHidden(5));
    EXPECT_EQ(table->horizontalHeaderItem(5)->text(), QString::fromUtf8("扩展数据7"));
    EXPECT_EQ(cell(table, "000001", 5), "12");
    EXPECT_EQ(cell(table, "600000", 5), "-");
    EXPECT_EQ(window.findChild<QSpinBox*>("extDataColumn")->value(), 7);
    // A refresh replaces the files: the next fill reads the new ones.
    writeFiles(user, 7, {{0, "000001", {{20240103, 0, 0.25f}}}, {1, "600000", {{20240103, 0, 3}}}});
    // The same number as before: the call has to read the files again and not stop because the
    // choice is unchanged.
    window.showExtData(7);
    EXPECT_EQ(cell(table, "000001", 5), "0.250");
    EXPECT_EQ(cell(table, "600000", 5), "3");
    // Number 0 stands for no definition and hides the column again.
    window.showExtData(0);
    EXPECT_TRUE(table->isColumnHidden(5));
}

}  // namespace kvt::hostapp
