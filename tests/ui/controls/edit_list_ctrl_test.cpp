/*
 * Drives a table with an in-place line edit through Qt mouse, key and focus events, and checks its
 * cell cursor, its edit and the stored texts. Each test gets a fresh window holding the table and
 * a plain line edit, and events are sent straight to the widget concerned, so no real mouse is
 * needed. The central path is click to choose, click again to edit, then a key, a focus loss or
 * another click to end the edit. Tests with a case table reuse one list, so state carries over
 * from case to case unless the loop resets it.
 */
#include "ui/controls/edit_list_ctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <vector>

#include "support/qt_app.h"
#include "ui/controls/qt_text.h"

namespace kvt {
namespace {

QApplication& app() {
    return test::testApplication();
}

// The real mouse cursor is nowhere in particular offscreen; each test says where it is.
class TestList : public CEditListCtrl {
public:
    bool cursorInside = true;

protected:
    // Answers the list's question about the mouse from the field, so one test can send the same
    // event with the cursor inside and outside and compare the results.
    bool cursorInsideList() const override { return cursorInside; }
};

struct Cell {
    int row;
    int column;  // row -1: the empty area below the rows
};

// A parameter list as the optimisation dialog has it: rows 0 and 2 ticked, row 1 not.
class EditListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(&list);
        layout->addWidget(&other);
        list.setColumnCount(4);
        list.setRowCount(3);
        list.setSelectionBehavior(QAbstractItemView::SelectRows);
        const char* texts[3][4] = {{"N", "5", "20", "1"}, {"M", "3", "9", "1"}, {"P", "", "", ""}};
        for (int r = 0; r < 3; ++r) {
            // The table takes ownership of each item, so none is deleted here. Column 0 carries
            // the check box set below, which decides whether the other cells of the row can be
            // edited.
            for (int c = 0; c < 4; ++c) list.setItem(r, c, new QTableWidgetItem(texts[r][c]));
            list.item(r, 0)->setCheckState(r == 1 ? Qt::Unchecked : Qt::Checked);
        }
        window.resize(420, 260);
        window.show();
        window.activateWindow();
        // Lets the pending show and layout events run, so that visualRect gives settled positions
        // to the clicks.
        QApplication::processEvents();
    }

    // Sends a press and a release to the viewport at the centre of the cell. For a negative row
    // the point lies 20 pixels below the bottom of row 2, the last row, where no cell is hit; the
    // column is then ignored.
    void click(Cell at) {
        QPoint p;
        if (at.row < 0) {
            const QRect last = list.visualRect(list.model()->index(2, 1));
            p = QPoint(last.center().x(), last.bottom() + 20);
        } else {
            p = list.visualRect(list.model()->index(at.row, at.column)).center();
        }
        QWidget* vp = list.viewport();
        const QPoint global = vp->mapToGlobal(p);
        QMouseEvent press(QEvent::MouseButtonPress, p, global, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        // On release the left button is named as the cause but is absent from the buttons still
        // held, as Qt reports a real release.
        QMouseEvent release(QEvent::MouseButtonRelease, p, global, Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
    }

    // Puts the whole string into a single key event with key code 0, so the line edit takes it as
    // typed text and no key binding is involved. The edit must be open.
    void type(const QString& text) {
        QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, text);
        QApplication::sendEvent(list.itemEdit(), &key);
    }

    void press(int key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(list.itemEdit(), &event);
    }

    QString text(int row, int column) const { return list.item(row, column)->text(); }

    // The application exists before the fixture's widgets.
    struct AppFirst {
        AppFirst() { app(); }
    } appFirst;
    // Declared before the list and the line edit on purpose. The layout makes both children of the
    // window, and members are destroyed in reverse order, so they detach themselves first and the
    // window does not delete members it did not allocate.
    QWidget window;
    TestList list;
    QLineEdit other;
};

// A chosen cell and a cell position are separate facts: clicking below the rows clears the chosen
// state but leaves the position at 0, 1. That is why the next click on that same cell chooses it
// again and does not open the edit.
TEST_F(EditListFixture, ClicksMoveTheCellCursorAndOpenTheEditOnlyWhereAllowed) {
    struct Case {
        const char* name;
        std::vector<Cell> clicks;
        bool editing;
        int row, column;
        bool chosen;
    };
    const Case cases[] = {
        {"first click chooses the cell", {{0, 1}}, false, 0, 1, true},
        {"second click on a ticked row edits", {{0, 1}, {0, 1}}, true, 0, 1, true},
        {"unticked row only re-selects", {{1, 2}, {1, 2}}, false, 1, 2, true},
        {"column 0 never edits", {{0, 0}, {0, 0}}, false, 0, 0, true},
        {"a click on another cell moves the cursor", {{0, 1}, {2, 2}}, false, 2, 2, true},
        {"then a second click there edits", {{0, 1}, {2, 2}, {2, 2}}, true, 2, 2, true},
        {"a click outside the rows unchooses", {{0, 1}, {-1, 0}}, false, 0, 1, false},
        {"after which a click only chooses again", {{0, 1}, {-1, 0}, {0, 1}}, false, 0, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts with no chosen cell.
        if (list.isEditing()) list.itemEdit()->end(false);
        click({-1, 0});
        for (Cell at : c.clicks) click(at);
        EXPECT_EQ(list.isEditing(), c.editing);
        EXPECT_TRUE(list.listActive());
        EXPECT_EQ(list.cellRow(), c.row);
        EXPECT_EQ(list.cellColumn(), c.column);
        EXPECT_EQ(list.cellChosen(), c.chosen);
    }
}

// Each way of ending an edit is checked for the stored text, the number of cellChanged signals and
// the cell cursor left behind. With the mouse outside the list the position falls to -1, -1; with
// it inside, the cell stays chosen.
TEST_F(EditListFixture, EndingAnEditWritesOrKeepsTheTextAndTellsTheOwner) {
    enum class End { Enter, Escape, FocusLoss, ClickOtherCell };
    struct Case {
        const char* name;
        End end;
        bool cursorInside;
        const char* expected;
        int changes;
        int row, column;  // the cell cursor afterwards
        bool chosen;
    };
    const Case cases[] = {
        {"Enter writes, cursor inside keeps the cell", End::Enter, true, "7", 1, 0, 1, true},
        {"Enter with the cursor outside forgets the cell", End::Enter, false, "7", 1, -1, -1,
         false},
        {"Escape keeps the old text", End::Escape, true, "5", 0, 0, 1, true},
        {"Escape outside keeps the text and forgets", End::Escape, false, "5", 0, -1, -1, false},
        {"clicking outside the list writes and forgets", End::FocusLoss, false, "7", 1, -1, -1,
         false},
        {"clicking another cell writes and moves there", End::ClickOtherCell, true, "7", 1, 2, 2,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Restores the old text because an earlier case may have left 7 there. This happens before
        // the signal is connected, so the reset is not counted as a change.
        list.item(0, 1)->setText("5");
        list.cursorInside = true;
        click({0, 1});
        click({0, 1});
        ASSERT_TRUE(list.isEditing());
        EXPECT_EQ(list.itemEdit()->text(), "5");
        std::vector<Cell> changed;
        const auto connection =
            QObject::connect(&list, &QTableWidget::cellChanged, [&changed](int row, int column) {
                changed.push_back({row, column});
            });
        // The expected result is 7 and not 57, so the typed character has to replace the whole
        // text the edit opened with.
        type("7");
        list.cursorInside = c.cursorInside;
        switch (c.end) {
            case End::Enter:
                press(Qt::Key_Return);
                break;
            case End::Escape:
                press(Qt::Key_Escape);
                break;
            case End::FocusLoss: {
                QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
                QApplication::sendEvent(list.itemEdit(), &out);
                break;
            }
            case End::ClickOtherCell:
                // The edit is still open when this click arrives: the 7 goes to cell 0, 1 and the
                // cursor moves to 2, 2, which is chosen but not edited.
                click({2, 2});
                break;
        }
        EXPECT_FALSE(list.isEditing());
        EXPECT_EQ(text(0, 1), c.expected);
        // The lambda refers to a vector local to this pass, so the connection must go before the
        // pass ends. Doing it ahead of the assertion also covers an early return.
        QObject::disconnect(connection);
        ASSERT_EQ(static_cast<int>(changed.size()), c.changes);
        if (c.changes > 0) {
            EXPECT_EQ(changed[0].row, 0);
            EXPECT_EQ(changed[0].column, 1);
        }
        EXPECT_EQ(list.cellRow(), c.row);
        EXPECT_EQ(list.cellColumn(), c.column);
        EXPECT_EQ(list.cellChosen(), c.chosen);
        EXPECT_EQ(text(0, 0), "N");
    }
}

// Cell texts go in and out as byte strings while the items hold QString. The expected bytes come
// from fromQString, so the test ties both directions to that one conversion.
TEST_F(EditListFixture, ChineseTextCrossesTheBoundaryAsGbk) {
    const std::string before = fromQString(QString::fromUtf8("参数"));
    const std::string after = fromQString(QString::fromUtf8("均线周期"));
    list.setCellText(2, 3, before);
    EXPECT_EQ(text(2, 3), QString::fromUtf8("参数"));
    click({2, 3});
    click({2, 3});
    ASSERT_TRUE(list.isEditing());
    type(QString::fromUtf8("均线周期"));
    press(Qt::Key_Enter);
    EXPECT_EQ(list.cellText(2, 3), after);
    // Row 5, column 5 lies outside the 3 by 4 table and reads as an empty string.
    EXPECT_EQ(list.cellText(5, 5), "");
}

TEST_F(EditListFixture, TheEditBoxKeepsItsLeftEdgeInsideTheCell) {
    click({0, 2});
    click({0, 2});
    ASSERT_TRUE(list.isEditing());
    CItemEdit* edit = list.itemEdit();
    const QRect cell = list.visualRect(list.model()->index(0, 2));
    EXPECT_EQ(edit->x(), cell.left() + 4);
    EXPECT_EQ(edit->text(), "20");
    // Both move and setGeometry ask for a position left of the cell, and both end 4 pixels inside
    // its left edge. The requested width of 10 survives, so correcting the left edge must not
    // resize the box.
    edit->move(0, edit->y());
    EXPECT_EQ(edit->x(), cell.left() + 4);
    edit->setGeometry(1, edit->y(), 10, edit->height());
    EXPECT_EQ(edit->x(), cell.left() + 4);
    EXPECT_EQ(edit->width(), 10);
}

// The area starts 4 pixels inside the cell and is cut at the cell's right edge. An empty text
// gives 47; in a cell 30 wide only 30 - 4 = 26 remain, and 40 wide letters in a cell of 80 get 80
// - 4 = 76.
TEST_F(EditListFixture, TheCellCursorHasAVisibleWidthAndStaysInsideItsCell) {
    const int shortWidth = 41 + 6;
    struct Case {
        const char* name;
        QRect cell;
        QString text;
        int left, width;
    };
    const Case cases[] = {
        {"empty cell", QRect(100, 0, 200, 20), QString(), 104, shortWidth},
        {"narrow cell ends at its edge", QRect(100, 0, 30, 20), QString(), 104, 26},
        {"long text ends at the cell's end", QRect(0, 0, 80, 20), QString(40, QChar('W')), 4, 76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect area = list.cursorRect(c.cell, c.text);
        EXPECT_EQ(area.left(), c.left);
        EXPECT_EQ(area.width(), c.width);
        EXPECT_EQ(area.height(), c.cell.height());
    }
}

TEST_F(EditListFixture, LosingTheFocusForgetsTheCellOnlyWithTheCursorOutside) {
    other.setFocus();
    // Handles queued focus events before a cell is chosen, so they cannot disturb the hand-made
    // ones below.
    QApplication::processEvents();
    click({0, 1});
    QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
    list.cursorInside = true;
    QApplication::sendEvent(&list, &out);
    EXPECT_EQ(list.cellRow(), 0);
    EXPECT_TRUE(list.cellChosen());
    // The same event now clears the position as well as the chosen state, unlike a click below the
    // rows, which keeps the position.
    list.cursorInside = false;
    QApplication::sendEvent(&list, &out);
    EXPECT_EQ(list.cellRow(), -1);
    EXPECT_EQ(list.cellColumn(), -1);
    EXPECT_FALSE(list.cellChosen());
}

}  // namespace
}  // namespace kvt
