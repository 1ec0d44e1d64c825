/*
 * Drives a CPage0 through synthetic clicks, keys and tree selections and checks the outcome in the
 * widgets, in the globals the page shares with the rest of the program, and in the library's own
 * records. The fixture builds host, library, prompter and composites before the page, because the
 * page's tree is expected to hold them as soon as it exists. A typical test selects a tree item,
 * edits the panel or the parameter form, then calls rebuildCurrentFormula() and reads
 * currentFormula. The globals outlive a test, so they are reset on both sides of it.
 */
#include "ui/setup/page0.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/scheme/composite_store.h"
#include "core/scheme/formula_entry.h"
#include "core/setup/setting_numbers.h"
#include "core/state/global_state.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"
#include "host/data/market_data.h"
#include "support/formula_fixture.h"
#include "support/packed.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "ui/controls/control_id.h"
#include "ui/controls/label.h"
#include "ui/controls/qt_text.h"
#include "ui/setup/desc_form_dlg.h"
#include "ui/setup/desc_zb_dlg.h"
#include "ui/setup/formula_tree.h"
#include "ui/setup/tj_warn_conf_dlg.h"

namespace kvt {
namespace {

// The initialiser is run for its effect, during static initialisation and ahead of the test
// registrations further down in this translation unit. The pointer itself is not used afterwards.
const auto* const qtEnvironment = test::registerTestApplication();

QString q(const char* utf8) {
    return QString::fromUtf8(utf8);
}

// Everything but the name stays zero. The literal is UTF-8 in the source and is converted first,
// because the record's text fields hold GBK bytes.
CompositeDef compositeNamed(const char* utf8) {
    CompositeDef d = zeroed<CompositeDef>();
    setFieldText(d.name, gbk(utf8));
    return d;
}

// The formula page over the terminal's catalogue (loaded for each test, since the page writes
// parameter values into its records), a host without instruments and two composites.
class Page0Test : public ::testing::Test {
protected:
    // The order matters: the globals are cleared before anything fills them, the library exists
    // before installHost receives it, and the composites are in place before the page is built,
    // since tests find them in the tree without asking for a refresh. 双线 gets index 0 and 三线 index
    // 1.
    void SetUp() override {
        resetGlobalState();
        library = test::terminalLibrary();
        // Instead of opening a dialog, the callback records which formula was asked for as one
        // number. Type 0, number 2 gives 2, and type 2, number 2 gives 202.
        library->setPopup([this](void*, const calc::FormulaDef&, const tag_INDEXINFO& info) {
            popups.push_back(info.type * 100 + info.number);
        });
        server = std::make_unique<hostdata::HostServer>(data);
        hostdata::installHost(*server, library.get());
        prompts = std::make_shared<ScriptedPrompter>();
        scope = std::make_unique<ScopedPrompter>(prompts);
        userDir = dir.path();
        composites.compositeFormulas = {compositeNamed("双线"), compositeNamed("三线")};
        page = std::make_unique<CPage0>();
        page->resize(760, 420);
        // The page has to be shown, because isVisible() on a child is false as long as an ancestor
        // is hidden.
        page->show();
    }
    // Undoes SetUp in reverse. The page goes first, while prompter, host and library still exist,
    // and the host is uninstalled before the fixture's members destroy the server and library it
    // refers to.
    void TearDown() override {
        page.reset();
        scope.reset();
        hostdata::uninstallHost();
        resetGlobalState();
    }

    // EXPECT is used because gtest's ASSERT macros cannot stand in a function that returns a
    // value. An unknown id is therefore reported and null still returned, so a call chained onto
    // the result would dereference null.
    template <typename W = QWidget>
    W* control(int id) {
        W* w = findControl<W>(page.get(), id);
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    CTjWarnConfDlg* panel() { return page->panel(); }
    CDescFormDlg* form() { return panel()->form(); }
    // The combos are looked up afresh by control id, without the null check that control() makes.
    QComboBox* lineA() { return findControl<QComboBox>(panel(), CTjWarnConfDlg::lineAId); }
    QComboBox* op() { return findControl<QComboBox>(panel(), CTjWarnConfDlg::operatorId); }
    QComboBox* lineB() { return findControl<QComboBox>(panel(), CTjWarnConfDlg::lineBId); }
    QComboBox* periods() { return findControl<QComboBox>(panel(), CTjWarnConfDlg::periodId); }

    // The tree item of a text, as the user finds it.
    QTreeWidgetItem* item(const char* utf8) {
        // The recursive flag is needed because formulas sit below category folders. The text must
        // match exactly one item; with no match the helper reports it and returns null.
        auto found = page->tree()->findItems(q(utf8), Qt::MatchExactly | Qt::MatchRecursive);
        EXPECT_EQ(found.size(), 1) << utf8;
        return found.empty() ? nullptr : found.front();
    }
    // Goes through the tree's current item, so the page reacts by its own selection handling.
    // Selecting the item that is already current signals no change.
    void select(const char* utf8) { page->tree()->setCurrentItem(item(utf8)); }
    // Finds the row by the period id stored as item data, not by its text. Qt emits activated for
    // user choices but not for setCurrentIndex(), so the signal is emitted by hand. A failed
    // ASSERT leaves this helper but not the calling test.
    void choosePeriod(int periodId) {
        QComboBox* c = periods();
        const int row = c->findData(periodId);
        ASSERT_GE(row, 0) << periodId;
        c->setCurrentIndex(row);
        Q_EMIT c->activated(row);
    }
    // Typing into an edit as the keyboard does: the text selected, then one key per character.
    static void type(QLineEdit* edit, const char* text) {
        edit->setFocus();
        edit->selectAll();
        for (const char* c = text; *c; ++c) {
            // The key code can be 0 because a line edit inserts the event's text. Each char
            // becomes one QChar, so the helper suits ASCII text.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(QChar(*c)));
            QApplication::sendEvent(edit, &press);
        }
    }
    // The spin is one widget whose halves mean up and down. The click lands one pixel inside the
    // top edge or the bottom edge: for a height of 20 that is y = 1 or y = 19.
    static void press(QWidget* w, bool upperHalf) {
        QPointF at(w->width() / 2.0, upperHalf ? 1.0 : w->height() - 1.0);
        QMouseEvent down(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(w, &down);
        QMouseEvent up(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton,
                       Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(w, &up);
    }
    // Returns a reference into the library itself, so writing through it changes what the page
    // reads next. The type and number must exist, as the pointer is dereferenced unchecked.
    tag_INDEXINFO& record(int type, int number) { return *library->GetIndexInfo(type, number); }

    // Members are destroyed in reverse order, so data outlives the server built on it, and the
    // temporary directory goes last.
    test::TempDir dir;
    hostdata::MarketData data;
    std::unique_ptr<calc::FormulaLibrary> library;
    std::unique_ptr<hostdata::HostServer> server;
    std::shared_ptr<ScriptedPrompter> prompts;
    std::unique_ptr<ScopedPrompter> scope;
    std::unique_ptr<CPage0> page;
    std::vector<int> popups;  // type * 100 + number of each library dialog shown
};

const char* const macd = "MACD - 平滑异同平均线";

// A typed number is stored as conditionLineB = -1 with the value in conditionConstant. 2.5 is
// exact in binary, so comparing the floats for equality is sound.
TEST_F(Page0Test, LineBTypedAsAConstant) {
    select(macd);
    ASSERT_TRUE(lineB()->isVisible());
    type(lineB()->lineEdit(), "2.5");
    EXPECT_EQ(lineB()->currentText(), "2.5");
    ASSERT_TRUE(page->rebuildCurrentFormula());
    EXPECT_EQ(test::val(currentFormula.conditionLineA), 0);
    EXPECT_EQ(test::val(currentFormula.conditionOp), 0);
    EXPECT_EQ(test::val(currentFormula.conditionLineB), -1);
    EXPECT_EQ(test::val(currentFormula.conditionConstant), 2.5f);
}

TEST_F(Page0Test, LineBSelectionSkipsLineA) {
    select(macd);
    EXPECT_EQ(lineA()->count(), 3);
    lineA()->setCurrentIndex(1);  // DEA
    // Line B's list lacks line A, and a new line A puts the constant back to 0.
    ASSERT_EQ(lineB()->count(), 2);
    EXPECT_EQ(lineB()->itemText(0), "DIF");
    EXPECT_EQ(lineB()->itemText(1), "MACD");
    EXPECT_EQ(lineB()->currentText(), "0");
    lineB()->setCurrentIndex(1);
    op()->setCurrentIndex(3);
    ASSERT_TRUE(page->rebuildCurrentFormula());
    EXPECT_EQ(test::val(currentFormula.conditionLineA), 1);
    EXPECT_EQ(test::val(currentFormula.conditionOp), 3);
    EXPECT_EQ(test::val(currentFormula.conditionLineB), 2);

    // Turning up and down take no second operand.
    for (int o = 0; o < 7; ++o) {
        // Operators 0 to 4 compare with line B and show it, while 5 and 6 hide it.
        op()->setCurrentIndex(o);
        EXPECT_EQ(lineB()->isVisible(), o < 5) << o;
    }
}

// One step past an end lands on the other end: 60 up gives 2, 2 down gives 60, and for LONG 120 up
// gives 10. A fractional value keeps its fraction and shows two decimals, so 2.5 up reads 3.50.
// Each case sets its own start text and does not depend on the one before.
TEST_F(Page0Test, SpinWrapsAroundTheRange) {
    select(macd);  // SHORT 2 to 60, LONG 10 to 120
    struct Case {
        int param;
        const char* typed;
        bool up;
        const char* shown;
    };
    const Case cases[] = {
        {0, "12", true, "13"}, {0, "12", false, "11"},   {0, "60", true, "2"},
        {0, "2", false, "60"}, {0, "2.5", true, "3.50"}, {1, "120", true, "10"},
    };
    for (const Case& c : cases) {
        QLineEdit* edit = findControl<QLineEdit>(form(), CDescFormDlg::editIds[c.param]);
        QWidget* spin = findControl<QWidget>(form(), CDescFormDlg::spinIds[c.param]);
        ASSERT_TRUE(edit && spin && spin->isVisible());
        edit->setText(q(c.typed));
        press(spin, c.up);
        EXPECT_EQ(edit->text(), c.shown) << c.typed;
        // The click must reach the library's slot for period 4, the page's initial period, as well
        // as the edit. Both are compared in the text form the page uses.
        EXPECT_EQ(toQString(paramValueText(paramSlot(record(0, 2), c.param, 4))), c.shown)
            << c.typed;
    }
}

// While text is being entered only the slot is clamped: 500 stores 60, and 1, an empty text and
// "x" store the minimum 2. Rewriting the edit at this point would turn "1" into "2" before a user
// typing 15 reached the second digit.
TEST_F(Page0Test, EditsClampIntoTheSlotAndKeepTheirText) {
    select(macd);
    QLineEdit* edit = findControl<QLineEdit>(form(), CDescFormDlg::editIds[0]);
    struct Case {
        const char* typed;
        float slot;
    };
    const Case cases[] = {{"500", 60}, {"1", 2}, {"", 2}, {"25", 25}, {"x", 2}, {"7.25", 7.25f}};
    for (const Case& c : cases) {
        // setText() emits textChanged but not textEdited, so the slot has to follow programmatic
        // changes as well as keystrokes.
        edit->setText(q(c.typed));
        EXPECT_EQ(edit->text(), c.typed);
        EXPECT_EQ(paramSlot(record(0, 2), 0, 4), c.slot) << c.typed;
    }
    // Building the entry clamps what is typed and shows it again.
    edit->setText(q("500"));
    ASSERT_TRUE(page->rebuildCurrentFormula());
    EXPECT_EQ(test::val(currentFormula.params[0].value), 60);
    EXPECT_EQ(edit->text(), "60");
}

// Checks the layout in character cells. A Chinese character takes two bytes in GBK and two cells
// on screen, so the length of a row's string is also its width in cells. A marker is the run of
// spaces an edit is placed over.
TEST_F(Page0Test, ParamFormLaysOutATwoParameterText) {
    select("MAEXP - 均线专家系统");
    const int cw = form()->cellWidth();
    const int rowPitch = form()->rowHeight() + 8;
    // Computed from the form's own cell width, so the expected positions follow whatever font the
    // machine supplies.
    const int marker = editCells(CDescFormDlg::designEditWidth, cw);
    // "快线 " takes 5 cells, the first edit its marker cells, " 慢线 " 6 more.
    const int second = 5 + marker + 6;
    ASSERT_EQ(form()->formLayout().rows.size(), 1u);
    EXPECT_EQ(form()->formLayout().rows[0],
              gbk("快线 ") + std::string(marker, ' ') + gbk(" 慢线 ") + std::string(marker, ' '));
    QLineEdit* first = form()->edit(0);
    QLineEdit* next = form()->edit(1);
    // A cell column c maps to x = 2 + c * cw, and rows start at y = 6 with rowPitch between them.
    EXPECT_EQ(first->pos(), QPoint(2 + 5 * cw, 6));
    EXPECT_EQ(next->pos(), QPoint(2 + second * cw, 6));
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(next->isVisible());
    EXPECT_EQ(first->text(), "5");
    EXPECT_EQ(next->text(), "30");
    for (int i = 2; i < maxIndexParams; ++i) EXPECT_FALSE(form()->edit(i)->isVisible()) << i;

    // A form narrower than both markers moves the second to the next row.
    const int scrollBar = form()->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    page->panel()->setMinimumWidth(0);
    form()->setMinimumWidth(0);
    // Leaves the text area, after the scroll bar's share, one cell short of what the row needs.
    // The second marker then moves alone to column 0 of the next row, while its label stays on the
    // first.
    form()->setFixedWidth(scrollBar + (second + marker - 1) * cw);
    // Delivers the pending resize and layout events before the positions are read.
    QApplication::processEvents();
    ASSERT_EQ(form()->formLayout().rows.size(), 2u);
    EXPECT_EQ(next->pos(), QPoint(2, 6 + rowPitch));
    EXPECT_EQ(first->pos(), QPoint(2 + 5 * cw, 6));
}

// Each case lists the globals a selection must leave behind. MACD and TRMA are both indicators,
// but the condition combos appear for MACD alone, since TRMA is tradable. A composite sets both
// formulaSelected and compositeMode, whereas the composite folder sets the mode without a formula.
TEST_F(Page0Test, TreeSelectionSetsTheFlags) {
    EXPECT_EQ(findControl<QTreeWidget>(page.get(), CPage0::treeId), page->tree());
    struct Case {
        const char* item;
        int formulaSelected, compositeMode, tradable, compositeIndex;
        bool condition;
    };
    const Case cases[] = {
        {macd, 1, 0, 0, -1, true},
        {"TRMA - 双均线交易系统(可交易)", 1, 0, 1, -1, false},
        {"MAEXP - 均线专家系统", 1, 0, 0, -1, false},
        {"MAGOLD - 均线金叉", 1, 0, 0, -1, false},
        // A folder's index names no formula.
        {"技术指标公式", 0, 0, 0, -1, false},
        {"三线", 1, 1, 0, 1, false},
        {"复合公式", 0, 1, 0, folderIndex, false},
    };
    for (const Case& c : cases) {
        // Reset each time, so an index left by the previous case cannot pass for a fresh one.
        compositeIndex = -1;
        select(c.item);
        EXPECT_EQ(formulaSelected, c.formulaSelected) << c.item;
        EXPECT_EQ(compositeMode, c.compositeMode) << c.item;
        EXPECT_EQ(tradableSelected, c.tradable) << c.item;
        EXPECT_EQ(compositeIndex, c.compositeIndex) << c.item;
        EXPECT_EQ(lineA()->isVisible(), c.condition) << c.item;
        EXPECT_EQ(form()->isVisible(), c.compositeMode == 0) << c.item;
        // The library's dialog and the usage notes need a library formula.
        const bool formula = c.formulaSelected && !c.compositeMode;
        EXPECT_EQ(control<QPushButton>(CTjWarnConfDlg::viewFormulaId)->isEnabled(), formula);
        EXPECT_EQ(control<QPushButton>(CTjWarnConfDlg::usageNotesId)->isEnabled(), formula);
    }
    // Showing a selected formula opens its folder without changing the category; a user's
    // expansion of a folder makes its category current.
    select("KDJEXP - KDJ专家系统");
    EXPECT_EQ(page->currentCategory(), 2);
    EXPECT_EQ(page->currentIndex(), 2);
    QTreeWidgetItem* condition = item("条件选股公式");
    // Expanding a folder that is already open signals nothing, so it is collapsed first to make
    // the expansion a real change.
    page->tree()->collapseItem(condition);
    page->tree()->expandItem(condition);
    EXPECT_EQ(page->currentCategory(), 1);
    EXPECT_EQ(page->currentIndex(), -1);
}

TEST_F(Page0Test, PeriodChangeShowsTheSecondNoticeAndReloadsTheForm) {
    select(macd);
    EXPECT_EQ(periods()->currentData().toInt(), 4);
    // Parameter values are kept per period. Only SHORT's slot for period 5 becomes 20, so
    // switching periods must change the form between 12 and 20.
    setParamSlot(record(0, 2), 0, 5, 20);
    struct Case {
        int period;
        const char* notice;
        const char* shortValue;
    };
    // The order is deliberate: periods 5 and 4 follow the second-based ones, which shows that the
    // notice is cleared again.
    const Case cases[] = {{12, "不支持秒线数据评测", "12"},
                          {13, "不支持秒线数据评测", "12"},
                          {5, "", "20"},
                          {4, "", "12"}};
    for (const Case& c : cases) {
        choosePeriod(c.period);
        EXPECT_EQ(control<CLabel>(CTjWarnConfDlg::noticeId)->text(), q(c.notice)) << c.period;
        EXPECT_EQ(compositePeriod, c.period);
        EXPECT_EQ(page->period(), c.period);
        EXPECT_EQ(form()->edit(0)->text(), c.shortValue) << c.period;
        ASSERT_TRUE(page->rebuildCurrentFormula());
        EXPECT_EQ(test::val(currentFormula.period), c.period);
    }
    // The main window's load direction: a period the host does not list is kept.
    page->setPeriod(99);
    // The combo has no row for 99 and shows none, yet the page and compositePeriod keep the
    // number.
    EXPECT_EQ(periods()->currentIndex(), -1);
    EXPECT_EQ(page->period(), 99);
    EXPECT_EQ(compositePeriod, 99);
    page->setPriceAdjust(2);
    EXPECT_EQ(page->priceAdjust(), 2);
}

TEST_F(Page0Test, CompositeMenuAndDelete) {
    // The composites are written to disk first, so that the deletion further down has a file to
    // remove.
    ASSERT_TRUE(writeComposites(composites, userDir));
    ASSERT_TRUE(dir.exists(gbkToUtf8Lossy(gbk("backtor/三线.zhconf"))));
    auto commands = [](QMenu* menu) {
        std::vector<int> ids;
        for (QAction* a : menu->actions()) ids.push_back(a->data().toInt());
        return ids;
    };
    // The caller owns the returned menu, hence the unique_ptr. The folder offers one command, a
    // composite three with deletion last, and a library formula no menu at all.
    std::unique_ptr<QMenu> onFolder(page->compositeMenuFor(item("复合公式")));
    ASSERT_TRUE(onFolder);
    EXPECT_EQ(commands(onFolder.get()), (std::vector<int>{32771}));
    std::unique_ptr<QMenu> onLeaf(page->compositeMenuFor(item("三线")));
    ASSERT_TRUE(onLeaf);
    EXPECT_EQ(commands(onLeaf.get()), (std::vector<int>{32771, 32772, 32773}));
    EXPECT_EQ(onLeaf->actions()[2]->text(), q("删除复合公式"));
    EXPECT_EQ(page->compositeMenuFor(item(macd)), nullptr);

    int newRequests = 0, editRequests = 0;
    QObject::connect(page.get(), &CPage0::newCompositeRequested, [&] { ++newRequests; });
    QObject::connect(page.get(), &CPage0::editCompositeRequested, [&] { ++editRequests; });
    page->compositeCommand(CompositeCommand::New);
    page->compositeCommand(CompositeCommand::Edit);
    EXPECT_EQ(newRequests, 1);
    EXPECT_EQ(editRequests, 1);

    select("三线");
    // The answer is queued before the command, because the prompt is answered while the command
    // runs. The single recorded prompt also shows that New and Edit asked nothing.
    prompts->answer(Button::Cancel);
    page->compositeCommand(CompositeCommand::Delete);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].caption, gbk("提示"));
    EXPECT_EQ(prompts->shown[0].text, gbk("确定删除复合公式“三线”？\r\n"));
    EXPECT_EQ(prompts->shown[0].flags, mb::okCancel | mb::iconQuestion);
    EXPECT_EQ(composites.compositeFormulas.size(), 2u);

    prompts->answer(Button::Ok);
    page->compositeCommand(CompositeCommand::Delete);
    ASSERT_EQ(composites.compositeFormulas.size(), 1u);
    EXPECT_FALSE(dir.exists(gbkToUtf8Lossy(gbk("backtor/三线.zhconf"))));
    // After a deletion the selection falls back to the composite folder, so no formula counts as
    // selected.
    EXPECT_EQ(page->tree()->currentItem()->text(0), q("复合公式"));
    EXPECT_EQ(page->tree()->folderOf(TreeCategory::Composite)->childCount(), 1);
    EXPECT_EQ(formulaSelected, 0);

    // Double click on a composite asks for its editor.
    page->tree()->itemDoubleClicked(item("双线"), 0);
    EXPECT_EQ(editRequests, 2);
    EXPECT_EQ(compositeIndex, 0);
}

TEST_F(Page0Test, LibraryDialogFromTheTreeAndTheButton) {
    page->tree()->itemDoubleClicked(item(macd), 0);
    page->tree()->itemDoubleClicked(item("KDJEXP - KDJ专家系统"), 0);
    page->tree()->itemDoubleClicked(item("专家系统公式"), 0);
    // The double click on the folder adds nothing to the list. The later click for a composite
    // adds nothing either, because its button is disabled and click() ignores disabled buttons.
    EXPECT_EQ(popups, (std::vector<int>{2, 202}));
    select("TRMA - 双均线交易系统(可交易)");
    control<QPushButton>(CTjWarnConfDlg::viewFormulaId)->click();
    EXPECT_EQ(popups, (std::vector<int>{2, 202, 15}));
    select("双线");
    control<QPushButton>(CTjWarnConfDlg::viewFormulaId)->click();
    EXPECT_EQ(popups.size(), 3u);
}

TEST_F(Page0Test, SelectEntryShowsItsFormulaParametersAndCondition) {
    FormulaEntry e = formulaEntryOf(record(0, 2), 5, 5);
    e.number = 77;  // stored by an older library: found again by its name
    e.params[0].value = 10;
    e.params[1].value = 30;
    e.conditionLineA = 1;
    e.conditionOp = 3;
    e.conditionLineB = 2;
    // The period is set before the entry is selected, because the byte comparison below includes
    // the period field, which the page fills from its own period.
    page->setPeriod(5);
    page->selectEntry(e);
    ASSERT_NE(page->tree()->currentItem(), nullptr);
    EXPECT_EQ(page->tree()->currentItem()->text(0), q(macd));
    EXPECT_TRUE(item(macd)->parent()->isExpanded());
    EXPECT_FALSE(item("专家系统公式")->isExpanded());
    EXPECT_EQ(form()->edit(0)->text(), "10");
    EXPECT_EQ(form()->edit(1)->text(), "30");
    EXPECT_EQ(lineA()->currentIndex(), 1);
    EXPECT_EQ(op()->currentIndex(), 3);
    EXPECT_EQ(lineB()->currentIndex(), 1);
    EXPECT_EQ(lineB()->currentText(), "MACD");
    EXPECT_EQ(formulaSelected, 1);
    // The id is copied over and the number set to the library's current 2, as these two are not
    // expected to survive unchanged. The comparison then covers every other byte, unused
    // parameters included.
    FormulaEntry rebuilt = currentFormula;
    rebuilt.id = e.id;
    e.number = 2;
    EXPECT_EQ(std::memcmp(&rebuilt, &e, sizeof e), 0);

    // A constant shows as its text.
    e.conditionLineB = -1;
    e.conditionConstant = 2.5f;
    page->selectEntry(e);
    EXPECT_EQ(lineB()->currentText(), "2.5");
    EXPECT_EQ(test::val(currentFormula.conditionConstant), 2.5f);

    // A composite entry selects its composite; one past the end the folder.
    FormulaEntry composite = zeroed<FormulaEntry>();
    composite.type = formulaComposite;
    composite.number = 1;
    page->selectEntry(composite);
    EXPECT_EQ(page->tree()->currentItem()->text(0), q("三线"));
    // For a composite the number is an index into the composite list, which has two elements here.
    composite.number = 5;
    page->selectEntry(composite);
    EXPECT_EQ(page->tree()->currentItem()->text(0), q("复合公式"));

    // A formula the library no longer has selects nothing.
    FormulaEntry gone = e;
    // The number is still 2, which exists in the library, so this shows that a number alone does
    // not select a formula when the name differs.
    setFieldText(gone.shortName, "GONE");
    page->selectEntry(gone);
    EXPECT_EQ(page->tree()->currentItem(), nullptr);
}

TEST_F(Page0Test, UsageNotesDialog) {
    select(macd);
    control<QPushButton>(CTjWarnConfDlg::usageNotesId)->click();
    auto* notes = page->findChild<CDescZBDlg*>();
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->isModal());
    EXPECT_EQ(notes->windowTitle(), q("[MACD]指标用法"));
    EXPECT_EQ(findControl<QTextEdit>(notes, CDescZBDlg::notesId)->toPlainText(),
              "\n" + toQString(record(0, 2).usageNotes));
    findControl<QPushButton>(notes, CDescZBDlg::closeId)->click();
    EXPECT_FALSE(notes->isVisible());
    // The closed dialog is deleted through a deferred event. No event loop is running here, so
    // that event has to be sent explicitly before the child can be seen to be gone.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(page->findChild<CDescZBDlg*>(), nullptr);

    select("三线");
    EXPECT_EQ(panel()->openUsageNotes(), nullptr);
}

// A key that a widget ignores travels up to its parents, and a QDialog closes on Escape. The
// window staying visible therefore shows that the key was stopped on its way from the edit.
TEST_F(Page0Test, FormSwallowsEscapeAndFunctionKeys) {
    QDialog window;
    page->setParent(&window);
    window.show();
    select(macd);
    QLineEdit* edit = form()->edit(0);
    for (int key : {int(Qt::Key_Escape), int(Qt::Key_F1), int(Qt::Key_F12)}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(edit, &press);
        EXPECT_TRUE(window.isVisible()) << key;
    }
    // Elsewhere Escape still closes the window.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(page->tree(), &escape);
    EXPECT_FALSE(window.isVisible());
    // Must happen before the window goes out of scope. As its parent the window would delete the
    // page, and the fixture's unique_ptr would then delete it a second time.
    page->setParent(nullptr);
}

TEST_F(Page0Test, LeavingThePageTakesThePanel) {
    select(macd);
    form()->edit(0)->setText(q("20"));
    // Hiding alone takes the panel's values into currentFormula, with no explicit rebuild.
    page->hide();
    EXPECT_EQ(test::val(currentFormula.params[0].value), 20);
    EXPECT_EQ(formulaSelected, 1);
    page->show();
    select("技术指标公式");
    page->hide();
    EXPECT_EQ(formulaSelected, 0);
}

TEST_F(Page0Test, RefreshShowsNoFormula) {
    select(macd);
    // Moves off the initial period, so that the return to 4 after the refresh is a visible change.
    choosePeriod(5);
    control<QPushButton>(CTjWarnConfDlg::refreshId)->click();
    EXPECT_EQ(page->tree()->currentItem(), nullptr);
    EXPECT_EQ(periods()->currentData().toInt(), 4);
    EXPECT_EQ(page->period(), 4);
    EXPECT_EQ(compositePeriod, 4);
    EXPECT_TRUE(form()->formLayout().rows.empty());
    EXPECT_FALSE(lineA()->isVisible());
    EXPECT_EQ(formulaSelected, 0);
    EXPECT_FALSE(page->rebuildCurrentFormula());
}

TEST_F(Page0Test, OffersAFormulaTheTerminalLoadedSinceAtOnce) {
    // The terminal's formula editor saved a formula and loaded its catalogue again: the tree
    // shows it when its window is next active, and is left alone while nothing changed.
    EXPECT_FALSE(page->refreshIfLibraryChanged());
    test::TempDir own;
    own.write("indicator/MYMA.toml",
              "type = \"indicator\"\nname = \"MYMA\"\ndescription = \"我的均线\"\n"
              "source = \"M:MA(CLOSE,N);\"\n[[param]]\nname = \"N\"\nmin = 1\nmax = 99\n"
              "default = 5\n");
    // Loads the bundled formulas together with the directory holding the new one.
    library->load(KVT_FORMULAS_DIR, own.path());
    // The streamed part is evaluated only when the assertion fails, so indexing the first error is
    // harmless on an empty list.
    ASSERT_TRUE(library->loadErrors().empty()) << library->loadErrors()[0];
    EXPECT_TRUE(page->refreshIfLibraryChanged());
    EXPECT_NE(item("MYMA - 我的均线"), nullptr);
    // The previous call took note of the new catalogue, so asking again without another load
    // reports no change.
    EXPECT_FALSE(page->refreshIfLibraryChanged());
}

}  // namespace
}  // namespace kvt
