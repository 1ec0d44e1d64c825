#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "support/qt_app.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"
#include "ui/setup/create_zh.h"
#include "ui/setup/open_zh.h"

namespace kvt {
namespace {

QString q(const char* utf8) {
    return toQString(gbk(utf8));
}

class CombinationDialogsTest : public ::testing::Test {
protected:
    void SetUp() override { test::testApplication(); }
    void press(QWidget* dialog, int id) {
        auto* b = findControl<QPushButton>(dialog, id);
        ASSERT_NE(b, nullptr) << id;
        b->click();
    }
    std::shared_ptr<ScriptedPrompter> prompts = std::make_shared<ScriptedPrompter>();
    ScopedPrompter scope{prompts};
    const std::vector<std::string> names = {"alpha", gbk("均线组合"), "beta"};
};

TEST_F(CombinationDialogsTest, NameDialogShowsTheCallersTitle) {
    CCreateZh fresh(gbk("新建组合"), names);
    EXPECT_EQ(fresh.windowTitle(), q("新建组合"));
    EXPECT_EQ(findControl<QLineEdit>(&fresh, CCreateZh::nameId), fresh.nameEdit());
    EXPECT_EQ(findControl<QPushButton>(&fresh, 1)->text(), q("确定"));
    EXPECT_EQ(findControl<QPushButton>(&fresh, 2)->text(), q("取消"));
    bool labelled = false;
    for (QLabel* l : fresh.findChildren<QLabel*>()) labelled |= l->text() == q("请输入组合名称");
    EXPECT_TRUE(labelled);
    EXPECT_EQ(CCreateZh("", names).windowTitle(), q("更新组合"));
}

TEST_F(CombinationDialogsTest, NameDialogAcceptsOnlyNewSafeNames) {
    struct Case {
        QString typed;
        const char* message;  // nullptr: accepted
    };
    const Case cases[] = {
        {"alpha", "组合名称已存在，请重新命名！"},
        {q("均线组合"), "组合名称已存在，请重新命名！"},
        {"", "组合名称不能为空，请重新命名！"},
        {"ALPHA", nullptr},  // another name: letter case counts
        {q("新组合 1"), nullptr},
        {"../alpha", "组合名称不能含有 / \\ : < > \" | ? * 等字符!"},
        {"a\\b", "组合名称不能含有 / \\ : < > \" | ? * 等字符!"},
        {"..", "组合名称不能含有\"..\"!"},
        {"CON", "组合名称不能是设备名(如CON、NUL、COM1)!"},
        {"nul.txt", "组合名称不能是设备名(如CON、NUL、COM1)!"},
        {"name.", "组合名称不能以点或空格结尾!"},
        {" name", "组合名称不能以空格开头!"},
        {QString(64, 'x'), "组合名称太长, 最多63个字节(31个汉字)!"},
        {QString(32, QChar(0x5747)), "组合名称太长, 最多63个字节(31个汉字)!"},  // 64 bytes
        {QString(31, QChar(0x5747)), nullptr},
        // A character GBK cannot hold is not stored as another one.
        {QString::fromUtf8("\xF0\x9F\x98\x80"), "组合名称含有无法识别的字符!"},
    };
    for (const Case& c : cases) {
        prompts->shown.clear();
        CCreateZh dialog(gbk("保存组合"), names);
        dialog.show();
        dialog.nameEdit()->setText(c.typed);
        press(&dialog, CCreateZh::okId);
        if (!c.message) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.typed.toStdString();
            EXPECT_EQ(dialog.name(), fromQString(c.typed));
            EXPECT_TRUE(prompts->shown.empty());
            continue;
        }
        EXPECT_TRUE(dialog.isVisible()) << c.typed.toStdString();
        EXPECT_TRUE(dialog.name().empty());
        ASSERT_EQ(prompts->shown.size(), 1u) << c.typed.toStdString();
        EXPECT_EQ(prompts->shown[0].caption, "KvtW");
        EXPECT_EQ(prompts->shown[0].text, gbk(c.message) + "\r\n") << c.typed.toStdString();
        EXPECT_EQ(prompts->shown[0].flags, mb::ok | mb::iconExclamation);
    }
}

TEST_F(CombinationDialogsTest, OpenDialogListsTheNamesInOrder) {
    struct Case {
        OpenZhMode mode;
        const char* title;
        const char* button;
    };
    const Case cases[] = {{OpenZhMode::Open, "打开评测组合", "打开"},
                          {OpenZhMode::Delete, "删除评测组合", "删除"}};
    for (const Case& c : cases) {
        COpenZh dialog(c.mode, names);
        EXPECT_EQ(dialog.windowTitle(), q(c.title));
        EXPECT_EQ(findControl<QPushButton>(&dialog, COpenZh::actionId)->text(), q(c.button));
        EXPECT_EQ(findControl<QPushButton>(&dialog, COpenZh::cancelId)->text(), q("取消"));
        ReportList* list = findControl<ReportList>(&dialog, COpenZh::listId);
        ASSERT_EQ(list, dialog.list());
        EXPECT_EQ(list->texts().headers, (std::vector<std::string>{gbk("组合")}));
        ASSERT_EQ(list->rowCount(), 3);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(list->cellText(r, 0), names[r]);
        EXPECT_FALSE(list->topLevelItem(0)->icon(0).isNull());
        EXPECT_EQ(dialog.selectedPosition(), -1);
    }
}

TEST_F(CombinationDialogsTest, OpenDialogNeedsAChosenRow) {
    struct Case {
        OpenZhMode mode;
        const char* message;
    };
    const Case cases[] = {{OpenZhMode::Open, "请选中您要打开的组合!"},
                          {OpenZhMode::Delete, "请选中您要删除的组合!"}};
    for (const Case& c : cases) {
        prompts->shown.clear();
        COpenZh dialog(c.mode, names);
        dialog.show();
        dialog.list()->setFocus();  // a list with focus has a current row, yet nothing chosen
        press(&dialog, COpenZh::actionId);
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(prompts->shown.size(), 1u);
        EXPECT_EQ(prompts->shown[0].text, gbk(c.message) + "\r\n");
        EXPECT_EQ(prompts->shown[0].flags, mb::ok | mb::iconExclamation);
        EXPECT_EQ(dialog.selectedPosition(), -1);
    }
}

TEST_F(CombinationDialogsTest, OpenDialogChoosesTheRowByButtonOrDoubleClick) {
    COpenZh byButton(OpenZhMode::Open, names);
    byButton.show();
    byButton.list()->selectRow(1);
    press(&byButton, COpenZh::actionId);
    EXPECT_EQ(byButton.result(), QDialog::Accepted);
    EXPECT_EQ(byButton.selectedPosition(), 1);
    EXPECT_EQ(byButton.chosenName(), gbk("均线组合"));
    EXPECT_TRUE(prompts->shown.empty());

    COpenZh byDoubleClick(OpenZhMode::Open, names);
    byDoubleClick.show();
    QTreeWidgetItem* row = byDoubleClick.list()->topLevelItem(2);
    byDoubleClick.list()->selectRow(2);
    Q_EMIT byDoubleClick.list()->itemDoubleClicked(row, 0);
    EXPECT_EQ(byDoubleClick.result(), QDialog::Accepted);
    EXPECT_EQ(byDoubleClick.chosenName(), "beta");
}

TEST_F(CombinationDialogsTest, DeleteIsConfirmedFirst) {
    COpenZh dialog(OpenZhMode::Delete, names);
    dialog.show();
    dialog.list()->selectRow(2);
    prompts->answer(Button::Cancel);
    press(&dialog, COpenZh::actionId);
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(prompts->shown[0].caption, gbk("删除确认"));
    EXPECT_EQ(prompts->shown[0].text, gbk("确定要删除组合“beta”吗？\r\n"));
    EXPECT_EQ(prompts->shown[0].flags, mb::okCancel | mb::iconExclamation);
    EXPECT_TRUE(dialog.isVisible());  // cancelled: nothing chosen, another row may be
    EXPECT_EQ(dialog.selectedPosition(), -1);

    prompts->answer(Button::Ok);
    press(&dialog, COpenZh::actionId);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedPosition(), 2);
    EXPECT_EQ(dialog.chosenName(), "beta");
}

}  // namespace
}  // namespace kvt
