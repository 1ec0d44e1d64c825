/*
 * Fills a three-row ReportList before each test and checks its column layout, reordering, cell
 * texts, selection and keyboard handling. The rows carry the values 10, 11 and 12, which tell them
 * apart once their positions change. Some checks go through the list's own calls and others
 * through the tree widget items beneath it, so both views have to agree.
 */
#include "ui/controls/report_list.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <vector>

#include "core/platform/gbk.h"
#include "support/qt_app.h"

namespace kvt {
namespace {

class ReportListTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::testApplication();
        // The third member centres a column when true. When false, column 0 is left-aligned but
        // column 2 right-aligned. The function scales each width, so 70 becomes 140.
        list.setColumns({{gbk("品种代码"), 70, false}, {gbk("名称"), 60, true}, {"n", 50, false}},
                        [](int w) { return w * 2; });
        list.beginFill();
        list.addRow({"600000", gbk("浦发银行"), "1.50"}, {}, 10);
        list.addRow({"000001", gbk("平安银行"), "-2"}, {}, 11);
        list.addRow({"600519", gbk("贵州茅台"), "3"}, {}, 12);
        list.endFill();
    }
    // sendEvent delivers the key at once and straight to the list, so no focus or event loop is
    // needed and the event can live on the stack.
    void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        QKeyEvent e(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(&list, &e);
    }
    ReportList list;
};

TEST_F(ReportListTest, ColumnsTakeTheirAlignmentAndScaledWidth) {
    EXPECT_EQ(list.columnWidth(0), 140);
    EXPECT_EQ(list.columnWidth(2), 100);
    QTreeWidgetItem* row = list.topLevelItem(0);
    EXPECT_TRUE(row->textAlignment(0) & Qt::AlignLeft);
    EXPECT_TRUE(row->textAlignment(1) & Qt::AlignHCenter);
    EXPECT_TRUE(row->textAlignment(2) & Qt::AlignRight);
}

TEST_F(ReportListTest, TextsAreTheGbkBytesInDisplayOrderAndReorderKeepsTheCurrentRow) {
    list.selectRow(1);
    // Each entry is the old index of the row that moves to that place: new row 0 is old row 2, and
    // old row 1, holding 11, ends up last.
    list.reorder({2, 0, 1});
    ListTexts t = list.texts();
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.headers[0], gbk("品种代码"));
    EXPECT_EQ(t.rows[0][1], gbk("贵州茅台"));
    EXPECT_EQ(t.rows[2][0], "000001");
    EXPECT_EQ(list.selectedRow(), 2);  // the same row, now last
    EXPECT_EQ(list.rowValue(2).toInt(), 11);
    EXPECT_EQ(list.cellText(5, 0), "");
    list.reorder({0, 1});  // not a permutation of the rows: nothing changes
    EXPECT_EQ(list.texts().rows, t.rows);
}

TEST_F(ReportListTest, EnterActsAsADoubleClickAndCtrlCCopiesTheSelectedRows) {
    std::vector<int> activated;
    QObject::connect(&list, &ReportList::rowActivated, [&](int row) { activated.push_back(row); });
    press(Qt::Key_Return);  // no current row: nothing
    EXPECT_TRUE(activated.empty());
    list.selectRow(2);
    press(Qt::Key_Return);
    EXPECT_EQ(activated, std::vector<int>{2});

    // Row 2 was selected first, yet row 0 comes first in the copied text: rows are copied in
    // display order.
    list.topLevelItem(0)->setSelected(true);
    press(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(),
              QString::fromUtf8("600000\t浦发银行\t1.50\n600519\t贵州茅台\t3\n"));
}

}  // namespace
}  // namespace kvt
