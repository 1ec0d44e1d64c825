#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "support/packed.h"
#include "support/qt_app.h"
#include "support/stub_library.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"
#include "ui/setup/zh_conf_desc_dlg.h"
#include "ui/setup/zh_conf_dlg.h"

namespace kvt {
namespace {

using test::val;

QString q(const char* utf8) {
    return toQString(gbk(utf8));
}

// The tree's folders in order, and the positions of the formulas below them.
enum Folder { tradableFolder, indicatorFolder, conditionFolder, expertFolder };

class CompositeDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::testApplication();
        // Each with the layout text its parameter form is drawn from.
        lib.add(
            test::stubFormula(0, "MA", gbk("均线"), indexFlagIcon,
                              {{"N1", 1, 100, 1, 5}, {"N2", 1, 100, 1, 10}}, {"MA1", "MA2", "MA3"}),
            gbk("两条均线交叉"), gbk("短期 Param#1 长期 Param#2"));
        lib.add(test::stubFormula(0, "TRMA", gbk("可交易均线"), indexFlagTradable,
                                  {{"N", 1, 100, 1, 20}}, {"BUY", "SELL"}),
                {}, gbk("周期 Param#1"));
        lib.add(test::stubFormula(0, "OBV", gbk("能量潮"), 0, {}, {"OBV"}), {}, gbk("能量潮"));
        lib.add(test::stubFormula(1, "XG", gbk("选股"), 0, {}, {"XG"}), {}, gbk("选股"));
        lib.add(test::stubFormula(2, "MAEXP", gbk("均线专家系统"), 0,
                                  {{"F", 2, 21, 1, 5}, {"S", 25, 120, 5, 30}}, {"ENTERLONG"}),
                {}, gbk("快线 Param#1 慢线 Param#2"));
        // Two stored composites: "trend" (all agree) and "swing" (any suffices).
        for (auto [name, mode] : {std::pair{"trend", 0u}, {"swing", 1u}}) {
            CZhConfDlg dlg(store, -1, &lib);
            select(dlg, indicatorFolder, 0);
            press(dlg, CZhConfDlg::addFormulaId);
            select(dlg, expertFolder, 0);
            press(dlg, CZhConfDlg::addFormulaId);
            name_(dlg)->setText(name);
            findControl<QRadioButton>(&dlg, mode ? 4019 : 4018)->setChecked(true);
            press(dlg, CZhConfDlg::okId);
            dlg.applyTo(store);
        }
        prompts->shown.clear();
    }

    static void select(CZhConfDlg& dlg, int folder, int child) {
        auto* tree = findControl<QTreeWidget>(&dlg, CZhConfDlg::treeId);
        QTreeWidgetItem* f = tree->topLevelItem(folder);
        tree->setCurrentItem(child < 0 ? f : f->child(child));
    }
    static void press(CZhConfDlg& dlg, int id) {
        auto* b = findControl<QPushButton>(&dlg, id);
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
    static QLineEdit* name_(CZhConfDlg& dlg) {
        return findControl<QLineEdit>(&dlg, CZhConfDlg::nameId);
    }
    // Parameter k's field while the form shows one for it, else null.
    static QLineEdit* param(CZhConfDlg& dlg, int k) {
        QLineEdit* edit = findControl<QLineEdit>(&dlg, CZhConfDlg::paramEditIds[k]);
        return edit && edit->isVisibleTo(&dlg) ? edit : nullptr;
    }
    static QComboBox* combo(CZhConfDlg& dlg, int id) { return findControl<QComboBox>(&dlg, id); }
    static std::vector<std::string> listLines(QListWidget* list) {
        std::vector<std::string> lines;
        for (int i = 0; i < list->count(); ++i) lines.push_back(fromQString(list->item(i)->text()));
        return lines;
    }
    // The last message: its caption and text.
    std::string lastMessage() const {
        return prompts->shown.empty() ? std::string() : prompts->shown.back().text;
    }

    test::StubLibrary lib;
    CompositeState store;
    std::shared_ptr<ScriptedPrompter> prompts = std::make_shared<ScriptedPrompter>();
    ScopedPrompter scope{prompts};
};

TEST_F(CompositeDialogsTest, OpensEmptyForANewComposite) {
    CZhConfDlg dlg(store, -1, &lib);
    EXPECT_EQ(dlg.windowTitle(), q("设置复合公式"));
    EXPECT_EQ(dlg.compositeIndex(), -1);
    auto* tree = findControl<QTreeWidget>(&dlg, CZhConfDlg::treeId);
    ASSERT_EQ(tree->topLevelItemCount(), 4);  // no composite folder
    const char* folders[] = {"可交易指标公式", "技术指标公式", "条件选股公式", "专家系统公式"};
    for (int f = 0; f < 4; ++f) EXPECT_EQ(tree->topLevelItem(f)->text(0), q(folders[f]));
    EXPECT_EQ(tree->topLevelItem(tradableFolder)->child(0)->text(0), q("TRMA - 可交易均线"));
    EXPECT_EQ(tree->topLevelItem(indicatorFolder)->childCount(), 2);
    EXPECT_TRUE(tree->topLevelItem(tradableFolder)->isExpanded());
    EXPECT_FALSE(tree->topLevelItem(expertFolder)->isExpanded());
    for (int id : {CZhConfDlg::lineAId, CZhConfDlg::operatorId, CZhConfDlg::lineBId})
        EXPECT_FALSE(combo(dlg, id)->isVisibleTo(&dlg)) << id;
    EXPECT_EQ(combo(dlg, CZhConfDlg::operatorId)->count(), 7);
    EXPECT_EQ(name_(dlg)->text(), "");
    EXPECT_TRUE(findControl<QRadioButton>(&dlg, 4018)->isChecked());
    EXPECT_EQ(findControl<QRadioButton>(&dlg, 4019)->text(), q("全部公式相或"));
    EXPECT_EQ(findControl<QListWidget>(&dlg, CZhConfDlg::memberListId)->count(), 0);
    EXPECT_EQ(param(dlg, 0), nullptr);  // no formula: no form
    const std::pair<int, const char*> buttons[] = {{4033, "用法注释"}, {4150, "查看公式"},
                                                   {4151, "加入公式"}, {5, "删除公式"},
                                                   {1, "确定"},        {2, "取消"}};
    for (auto [id, text] : buttons) EXPECT_EQ(findControl<QPushButton>(&dlg, id)->text(), q(text));
}

TEST_F(CompositeDialogsTest, OpensWithTheEditedCompositesNameModeAndMembers) {
    CZhConfDlg dlg(store, 1, &lib);
    EXPECT_EQ(dlg.compositeIndex(), 1);
    EXPECT_EQ(name_(dlg)->text(), "swing");
    EXPECT_TRUE(findControl<QRadioButton>(&dlg, 4019)->isChecked());
    const std::vector<std::string> lines = {gbk("MA(5,10) MA1等于0"), "MAEXP(5,30)"};
    EXPECT_EQ(listLines(findControl<QListWidget>(&dlg, CZhConfDlg::memberListId)), lines);
    EXPECT_EQ(dlg.memberLines(), lines);
}

TEST_F(CompositeDialogsTest, ShowsTheConditionOnlyForAPlainIndicator) {
    struct Case {
        int folder, child;
        bool condition;
        int params;
    };
    const Case cases[] = {
        {indicatorFolder, 0, true, 2}, {tradableFolder, 0, false, 1},
        {indicatorFolder, 1, true, 0}, {conditionFolder, 0, false, 0},
        {expertFolder, 0, false, 2},   {expertFolder, -1, false, 0},
    };
    CZhConfDlg dlg(store, -1, &lib);
    for (const Case& c : cases) {
        select(dlg, c.folder, c.child);
        EXPECT_EQ(combo(dlg, CZhConfDlg::lineAId)->isVisibleTo(&dlg), c.condition)
            << c.folder << "/" << c.child;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(param(dlg, k) != nullptr, k < c.params) << c.folder << "/" << c.child;
    }
    select(dlg, indicatorFolder, 0);
    EXPECT_EQ(param(dlg, 0)->text(), "5");
    EXPECT_EQ(param(dlg, 1)->text(), "10");
    QComboBox* lineA = combo(dlg, CZhConfDlg::lineAId);
    QComboBox* lineB = combo(dlg, CZhConfDlg::lineBId);
    EXPECT_EQ(lineA->count(), 3);
    EXPECT_EQ(lineA->currentIndex(), 0);
    ASSERT_EQ(lineB->count(), 2);  // without line A
    EXPECT_EQ(lineB->itemText(0), "MA2");
    EXPECT_EQ(lineB->currentText(), "0");
    lineA->setCurrentIndex(1);
    Q_EMIT lineA->activated(1);
    EXPECT_EQ(lineB->itemText(0), "MA1");
    EXPECT_EQ(lineB->itemText(1), "MA3");
    EXPECT_EQ(lineB->currentText(), "0");
    combo(dlg, CZhConfDlg::operatorId)->setCurrentIndex(5);  // 上拐: no line B
    EXPECT_FALSE(lineB->isVisibleTo(&dlg));
    combo(dlg, CZhConfDlg::operatorId)->setCurrentIndex(3);
    EXPECT_TRUE(lineB->isVisibleTo(&dlg));
}

TEST_F(CompositeDialogsTest, MembersTakeTheShownFormulaWithItsParametersAndCondition) {
    CZhConfDlg dlg(store, -1, &lib);
    select(dlg, indicatorFolder, 0);
    QComboBox* lineA = combo(dlg, CZhConfDlg::lineAId);
    QComboBox* lineB = combo(dlg, CZhConfDlg::lineBId);
    // Line A 1 and line B's row 1: the list lacks line A, so the row is line 2.
    lineA->setCurrentIndex(1);
    Q_EMIT lineA->activated(1);
    combo(dlg, CZhConfDlg::operatorId)->setCurrentIndex(3);
    lineB->setCurrentIndex(1);
    param(dlg, 0)->setText("7");
    param(dlg, 1)->setText("500");  // clamped to the range's 100
    press(dlg, CZhConfDlg::addFormulaId);
    // Line B typed as 2.5 with line A 0.
    lineA->setCurrentIndex(0);
    Q_EMIT lineA->activated(0);
    combo(dlg, CZhConfDlg::operatorId)->setCurrentIndex(1);
    lineB->setEditText("2.5");
    press(dlg, CZhConfDlg::addFormulaId);
    select(dlg, tradableFolder, 0);
    ASSERT_NE(param(dlg, 0), nullptr);
    EXPECT_EQ(param(dlg, 0)->text(), "20");
    press(dlg, CZhConfDlg::addFormulaId);
    select(dlg, conditionFolder, -1);  // a folder: nothing to add
    press(dlg, CZhConfDlg::addFormulaId);
    EXPECT_TRUE(prompts->shown.empty());

    const auto& m = dlg.draft().members;
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(val(m[0].conditionLineA), 1);
    EXPECT_EQ(val(m[0].conditionOp), 3);
    EXPECT_EQ(val(m[0].conditionLineB), 2);
    EXPECT_EQ(val(m[0].params[0].value), 7.0f);
    EXPECT_EQ(val(m[0].params[1].value), 100.0f);
    EXPECT_EQ(val(m[0].period), 0);
    EXPECT_EQ(fieldText(m[0].description), gbk("均线"));
    EXPECT_EQ(val(m[1].conditionLineB), -1);
    EXPECT_EQ(val(m[1].conditionConstant), 2.5f);
    EXPECT_EQ(val(m[2].type), 0);
    EXPECT_EQ(val(m[2].number), 1);
    EXPECT_EQ(val(m[2].conditionLineA), -1);  // a tradable indicator trades by its own lines
    const std::vector<std::string> lines = {gbk("MA(7,100) MA2上穿MA3"),
                                            gbk("MA(7,100) MA1大于2.5"), "TRMA(20)"};
    EXPECT_EQ(listLines(findControl<QListWidget>(&dlg, CZhConfDlg::memberListId)), lines);
    // The typed values stay the formula's values for the period the editor shows.
    EXPECT_EQ(paramSlot(*lib.GetIndexInfo(0, 0), 1, 4), 100.0f);
}

TEST_F(CompositeDialogsTest, TheSameFormulaTwiceIsRefused) {
    CZhConfDlg dlg(store, -1, &lib);
    select(dlg, indicatorFolder, 0);
    press(dlg, CZhConfDlg::addFormulaId);
    press(dlg, CZhConfDlg::addFormulaId);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].caption, gbk("提示"));
    EXPECT_EQ(prompts->shown[0].text, gbk("添加的公式已存在，请重新设置！\r\n"));
    EXPECT_EQ(prompts->shown[0].flags, mb::ok | mb::iconExclamation);
    EXPECT_EQ(dlg.draft().members.size(), 1u);
    // Another parameter value, or another condition, is another member.
    param(dlg, 0)->setText("6");
    press(dlg, CZhConfDlg::addFormulaId);
    combo(dlg, CZhConfDlg::operatorId)->setCurrentIndex(2);
    press(dlg, CZhConfDlg::addFormulaId);
    EXPECT_EQ(dlg.draft().members.size(), 3u);
    EXPECT_EQ(prompts->shown.size(), 1u);
}

TEST_F(CompositeDialogsTest, AnEleventhMemberIsRefused) {
    CZhConfDlg dlg(store, -1, &lib);
    select(dlg, indicatorFolder, 0);
    for (int n = 1; n <= 10; ++n) {
        param(dlg, 0)->setText(QString::number(n));
        press(dlg, CZhConfDlg::addFormulaId);
    }
    ASSERT_EQ(dlg.draft().members.size(), 10u);
    EXPECT_TRUE(prompts->shown.empty());
    param(dlg, 0)->setText("11");
    press(dlg, CZhConfDlg::addFormulaId);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].text, gbk("最多只能加入10个公式！\r\n"));
    EXPECT_EQ(dlg.draft().members.size(), 10u);
    EXPECT_EQ(findControl<QListWidget>(&dlg, CZhConfDlg::memberListId)->count(), 10);
}

TEST_F(CompositeDialogsTest, DeleteRemovesTheSelectedMemberOnly) {
    CZhConfDlg dlg(store, 0, &lib);
    auto* list = findControl<QListWidget>(&dlg, CZhConfDlg::memberListId);
    list->clearSelection();
    list->setCurrentRow(-1);
    press(dlg, CZhConfDlg::deleteFormulaId);
    EXPECT_EQ(list->count(), 2);
    list->setCurrentRow(0);
    press(dlg, CZhConfDlg::deleteFormulaId);
    EXPECT_EQ(listLines(list), (std::vector<std::string>{"MAEXP(5,30)"}));
    EXPECT_EQ(store.compositeMembers["trend"].size(), 2u);  // the store waits for OK
}

TEST_F(CompositeDialogsTest, NamesAreCheckedOnConfirm) {
    struct Case {
        int index;  // −1: a new composite (with one member)
        QString typed;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {0, "trend", nullptr},  // edited without renaming
        {0, "trend2", nullptr},
        {0, "swing", "复合公式名称存在，请重新命名！"},
        {-1, "trend", "复合公式名称存在，请重新命名！"},
        {-1, "TREND", nullptr},
        {-1, "", "复合公式名称不能为空！"},
        {-1, "a/b", "复合公式名称不能含有 / \\ : < > \" | ? * 等字符!"},
        {-1, "..\\x", "复合公式名称不能含有 / \\ : < > \" | ? * 等字符!"},
        {-1, "..", "复合公式名称不能含有\"..\"!"},
        {-1, "AUX", "复合公式名称不能是设备名(如CON、NUL、COM1)!"},
        {-1, "x ", "复合公式名称不能以点或空格结尾!"},
        {-1, QString(40, QChar(0x5747)), "复合公式名称太长, 最多63个字节(31个汉字)!"},
        {-1, QString::fromUtf8("\xF0\x9F\x98\x80"), "复合公式名称含有无法识别的字符!"},
    };
    for (const Case& c : cases) {
        prompts->shown.clear();
        CZhConfDlg dlg(store, c.index, &lib);
        dlg.show();
        if (c.index < 0) {
            select(dlg, expertFolder, 0);
            press(dlg, CZhConfDlg::addFormulaId);
        }
        name_(dlg)->setText(c.typed);
        press(dlg, CZhConfDlg::okId);
        const std::string what = c.typed.toStdString();
        if (!c.message) {
            EXPECT_EQ(dlg.result(), QDialog::Accepted) << what;
            EXPECT_TRUE(prompts->shown.empty()) << what << ": " << lastMessage();
            EXPECT_EQ(dlg.draft().name, fromQString(c.typed));
            continue;
        }
        EXPECT_TRUE(dlg.isVisible()) << what;
        ASSERT_EQ(prompts->shown.size(), 1u) << what;
        EXPECT_EQ(prompts->shown[0].caption, gbk("提示"));
        EXPECT_EQ(prompts->shown[0].text, gbk(c.message) + "\r\n") << what;
    }
}

TEST_F(CompositeDialogsTest, AMemberIsNeededAndTheNameTakesSixtyCharacters) {
    CZhConfDlg dlg(store, -1, &lib);
    dlg.show();
    name_(dlg)->setText(QString(61, 'n'));
    EXPECT_EQ(name_(dlg)->text(), QString(60, 'n'));
    press(dlg, CZhConfDlg::okId);
    EXPECT_EQ(lastMessage(), gbk("请至少加入一个公式！\r\n"));
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(CompositeDialogsTest, ConfirmedCompositesEnterTheStore) {
    CZhConfDlg fresh(store, -1, &lib);
    select(fresh, expertFolder, 0);
    press(fresh, CZhConfDlg::addFormulaId);
    name_(fresh)->setText("fresh");
    findControl<QRadioButton>(&fresh, 4019)->setChecked(true);
    press(fresh, CZhConfDlg::okId);
    ASSERT_EQ(fresh.result(), QDialog::Accepted);
    EXPECT_EQ(fresh.applyTo(store), 2);
    ASSERT_EQ(store.compositeFormulas.size(), 3u);
    EXPECT_EQ(fieldText(store.compositeFormulas[2].name), "fresh");
    EXPECT_EQ(val(store.compositeFormulas[2].combineMode), 1u);
    EXPECT_EQ(store.compositeMembers["fresh"].size(), 1u);

    CZhConfDlg edit(store, 0, &lib);
    name_(edit)->setText("renamed");
    findControl<QRadioButton>(&edit, 4019)->setChecked(true);
    press(edit, CZhConfDlg::okId);
    ASSERT_EQ(edit.result(), QDialog::Accepted);
    EXPECT_EQ(edit.applyTo(store), 0);
    EXPECT_EQ(store.compositeFormulas.size(), 3u);
    EXPECT_EQ(fieldText(store.compositeFormulas[0].name), "renamed");
    EXPECT_EQ(val(store.compositeFormulas[0].combineMode), 1u);
    EXPECT_EQ(store.compositeMembers["renamed"].size(), 2u);
}

TEST_F(CompositeDialogsTest, TheLibrarysDialogShowsTheFormula) {
    CZhConfDlg dlg(store, -1, &lib);
    auto* tree = findControl<QTreeWidget>(&dlg, CZhConfDlg::treeId);
    Q_EMIT tree->itemDoubleClicked(tree->topLevelItem(expertFolder)->child(0), 0);
    Q_EMIT tree->itemDoubleClicked(tree->topLevelItem(expertFolder), 0);  // a folder: nothing
    select(dlg, tradableFolder, 0);
    press(dlg, CZhConfDlg::viewFormulaId);
    EXPECT_EQ(lib.popups, (std::vector<std::pair<int, int>>{{2, 0}, {0, 1}}));
}

TEST_F(CompositeDialogsTest, DescriptionShowsTheModeAndMembers) {
    CZhConfDescDlg desc;
    auto* heading = findControl<QLabel>(&desc, CZhConfDescDlg::headingId);
    auto* list = findControl<QListWidget>(&desc, CZhConfDescDlg::memberListId);
    ASSERT_EQ(heading, desc.heading());
    ASSERT_EQ(list, desc.memberList());
    struct Case {
        int index;
        const char* heading;  // nullptr: hidden
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {0, "以下公式相与", {gbk("MA(5,10) MA1等于0"), "MAEXP(5,30)"}},
        {1, "以下公式相或", {gbk("MA(5,10) MA1等于0"), "MAEXP(5,30)"}},
        {2, nullptr, {}},
        {-1, nullptr, {}},
    };
    for (const Case& c : cases) {
        desc.showComposite(store, c.index, &lib);
        EXPECT_EQ(heading->isVisibleTo(&desc), c.heading != nullptr) << c.index;
        EXPECT_EQ(list->isVisibleTo(&desc), c.heading != nullptr) << c.index;
        if (c.heading) {
            EXPECT_EQ(heading->text(), q(c.heading));
        }
        EXPECT_EQ(listLines(list), c.lines) << c.index;
        EXPECT_EQ(desc.lines(), c.lines);
    }
}

}  // namespace
}  // namespace kvt
