// The extended data manager and its properties dialog offscreen, over the sample data and the
// terminal's formulas, with scripted answers.

#include "ui/extdata/exdata_mng.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QTreeWidget>
#include <memory>
#include <optional>
#include <string>

#include "core/extdata/ext_catalogue.h"
#include "core/extdata/ext_start_multi.h"
#include "core/facade/host_facade.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/platform/prompter.h"
#include "core/state/global_state.h"
#include "host/data/host_install.h"
#include "host/data/host_server.h"
#include "support/formula_fixture.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"
#include "ui/controls/label.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/report_list.h"
#include "ui/extdata/exdata_set.h"

namespace kvt {
namespace {

// Sample data and formula library are loaded once for the suite, since the tests only read them.
// The host server, the scripted prompter and the temporary user folder are new for each test, so
// catalogue files and answers don't leak from one test to the next.
class ExdataWindows : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::testApplication();
        data = new hostdata::MarketData;
        ASSERT_TRUE(data->load(KVT_SAMPLE_DIR));
        // The suite takes ownership through release(), and TearDownTestSuite deletes the library.
        library = test::terminalLibrary().release();
    }
    static void TearDownTestSuite() {
        delete library;
        delete data;
    }
    // The order matters: the global state is reset before userDir and the period table are filled,
    // and the host is installed before the table is fetched through its facade.
    void SetUp() override {
        resetGlobalState();
        server = std::make_unique<hostdata::HostServer>(*data);
        hostdata::installHost(*server, library);
        userDir = dir.path();
        host::fetchPeriodTable(periodTable);
        prompts = std::make_shared<ScriptedPrompter>();
        scope = std::make_unique<ScopedPrompter>(prompts);
    }
    // The host is uninstalled while server still exists. The fixture's members are destroyed only
    // after TearDown, so the installed host doesn't outlive the server behind it.
    void TearDown() override {
        scope.reset();
        hostdata::uninstallHost();
        resetGlobalState();
    }

    // Builds a valid MA definition for the slot with this number. Numbers count from 1 and
    // catalogue indexes from 0, so number 5 belongs in cat[4]. The parameters are copied from the
    // library, then the first is overwritten with 5, which gives the MA(5,10,20,60) seen in the
    // manager.
    ExtDataDef maDefinition(int number) {
        ExtDataDef d = newExtDataDef(number, 20250101);
        std::string name = "MA";
        tag_INDEXINFO* info = library->GetIndexInfo(0, name.data());
        d.formulaNumber = info->number;
        setFieldText(d.shortName, "MA");
        d.paramCount = info->paramCount;
        for (int k = 0; k < info->paramCount; ++k) d.params[k] = paramSlot(*info, k, 4);
        d.params[0] = 5;
        d.universe = 1;
        return d;
    }
    // A prompt that was not shown yields "(nothing)", so the test fails on a text mismatch and
    // doesn't read past the end of the vector.
    std::string shownText(std::size_t i) const {
        return i < prompts->shown.size() ? prompts->shown[i].text : std::string("(nothing)");
    }
    // Reads the catalogue back from disk, so the tests check what was saved and not what the
    // window holds in memory.
    ExtCatalogue fileCatalogue() const {
        ExtCatalogue c;
        ReadCatalogue(extCataloguePath(userDir), c);
        return c;
    }

    inline static hostdata::MarketData* data = nullptr;
    inline static calc::FormulaLibrary* library = nullptr;
    test::TempDir dir;
    std::unique_ptr<hostdata::HostServer> server;
    std::shared_ptr<ScriptedPrompter> prompts;
    std::unique_ptr<ScopedPrompter> scope;
};

TEST_F(ExdataWindows, ManagerShowsTheCatalogueAndAsksForARow) {
    ExtCatalogue cat{};
    cat[4] = maDefinition(5);
    ensureDirectory(extDataFolder(userDir));
    ASSERT_TRUE(WriteCatalogue(extCataloguePath(userDir), cat));
    // The file has to be written before this, because the constructor already fills the rows from
    // the catalogue.
    CExdataMng w;
    ASSERT_EQ(w.list()->rowCount(), 200);
    EXPECT_EQ(w.list()->cellText(4, 0), "  5." + gbk("数据5"));
    EXPECT_EQ(w.list()->cellText(4, 1), "MA(5,10,20,60) " + gbk("日线"));
    EXPECT_EQ(w.list()->cellText(0, 1), gbk("未设置"));
    EXPECT_TRUE(dir.exists("extdata"));
    // No row is selected yet, so each action stops at its own message. The messages are recorded
    // in call order, which gives the indexes 0 to 2 below.
    w.onDelete();
    w.onRefresh();
    w.onEdit();
    EXPECT_EQ(shownText(0), gbk("请选中您要删除的数据!\r\n\r\n"));
    EXPECT_EQ(shownText(1), gbk("请选中您要更新的数据!\r\n\r\n"));
    EXPECT_EQ(shownText(2), gbk("请选中您要修改的数据!\r\n\r\n"));
    // An empty slot: nothing to delete or refresh, no question.
    w.list()->selectRow(0);
    w.onDelete();
    w.onRefresh();
    EXPECT_EQ(prompts->shown.size(), 3u);
}

TEST_F(ExdataWindows, EditingAnEmptySlotAsksToRecomputeButRenamingDoesNot) {
    CExdataMng w;
    int runs = 0;
    // Stands in for the window that watches a batch. It counts the runs and blocks until the batch
    // ends, so the data file can be checked as soon as onRefresh returns.
    w.setBatchWatch([&] {
        ++runs;
        return waitForExtBatch();
    });
    ExtDataDef next = maDefinition(3);
    // Takes the place of the properties dialog. An empty slot has number 0 and receives the new
    // definition; a filled one comes back with only its name changed, which leaves the computed
    // data valid.
    w.setEditRun([&](const ExtDataDef& old, int number) -> std::optional<ExtDataDef> {
        EXPECT_EQ(number, 3);
        if (old.number > 0) {
            ExtDataDef renamed = old;
            setFieldText(renamed.name, gbk("改名"));
            return renamed;
        }
        return next;
    });
    w.list()->selectRow(2);
    // The answer is queued before the call because onEdit asks its question and uses the reply
    // before it returns.
    prompts->answer(Button::No);
    w.onEdit();
    ASSERT_EQ(prompts->shown.size(), 1u);
    EXPECT_EQ(shownText(0),
              gbk("扩展数据配置已修改，需要重新计算以更新数据，是否立即计算？\r\n\r\n\r\n"));
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(w.list()->cellText(2, 0), "  3." + gbk("数据3"));
    // Answering No skips only the computation; the new definition is saved all the same.
    EXPECT_EQ(fileCatalogue()[2].number, 3);

    w.list()->selectRow(2);
    w.onEdit();
    EXPECT_EQ(prompts->shown.size(), 1u);  // no question
    EXPECT_EQ(w.list()->cellText(2, 0), "  3." + gbk("改名"));
    EXPECT_EQ(fieldText(fileCatalogue()[2].name), gbk("改名"));

    // "刷新" answered yes computes the slot alone and shows its time.
    w.list()->selectRow(2);
    prompts->answer(Button::Yes);
    w.onRefresh();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(dir.exists("extdata/extdata_3.dat"));
    EXPECT_FALSE(w.list()->cellText(2, 2).empty());
}

TEST_F(ExdataWindows, RefreshAllClampsStartMultiNoAndAsks) {
    CExdataMng w;
    // Typed numbers are held within 1 to 201: "0" becomes 1, "250" becomes 201, and text that is
    // no number becomes 1. At 201, one past the 200 slots, the remark about later numbers running
    // in parallel is left out.
    struct Case {
        const char* typed;
        int stored;
        std::string part;
    } cases[] = {{"0", 1, gbk("(1编号后仍采用并行计算)")}, {"250", 201, ""}, {"x", 1, ""}};
    cases[2].part = cases[0].part;
    for (const Case& c : cases) {
        prompts->shown.clear();
        w.startMultiEdit()->setText(c.typed);
        // Even when the question is cancelled, the corrected number is written to the edit field
        // and to the user folder.
        prompts->answer(Button::Cancel);
        w.onRefreshAll();
        EXPECT_EQ(w.startMultiEdit()->text().toStdString(), std::to_string(c.stored));
        EXPECT_EQ(readStartMultiNo(userDir), c.stored);
        ASSERT_EQ(prompts->shown.size(), 1u);
        EXPECT_NE(prompts->shown[0].text.find(gbk("选择[否]单路顺序计算") + c.part + "."),
                  std::string::npos)
            << c.typed;
    }
}

TEST_F(ExdataWindows, DeletingKeepsTheFiles) {
    ExtCatalogue cat{};
    cat[0] = maDefinition(1);
    ensureDirectory(extDataFolder(userDir));
    ASSERT_TRUE(WriteCatalogue(extCataloguePath(userDir), cat));
    // The content is a marker: deleting clears the catalogue entry but must leave this file
    // untouched.
    dir.write("extdata/extdata_1.idx", "keep");
    CExdataMng w;
    w.list()->selectRow(0);
    prompts->answer(Button::Cancel);
    w.onDelete();
    EXPECT_EQ(fileCatalogue()[0].number, 1);
    // The row is still selected after the cancelled attempt, so the second call needs no new
    // selection. Its question is the second one recorded, hence index 1.
    prompts->answer(Button::Ok);
    w.onDelete();
    EXPECT_EQ(shownText(1), gbk("确定要删除扩展数据“数据1”吗？\r\n\r\n"));
    EXPECT_EQ(fileCatalogue()[0].number, 0);
    EXPECT_EQ(w.list()->cellText(0, 1), gbk("未设置"));
    EXPECT_EQ(dir.read("extdata/extdata_1.idx"), "keep");
}

// Looks only at the direct children of the first root and returns null when none matches. The
// space added to the short name keeps "MA" from matching "MACD".
QTreeWidgetItem* treeItem(CExdataSet& dlg, const char* shortName) {
    QTreeWidgetItem* root = dlg.tree()->topLevelItem(0);
    for (int i = 0; i < root->childCount(); ++i)
        if (root->child(i)->text(0).startsWith(QString::fromUtf8(shortName) + " "))
            return root->child(i);
    return nullptr;
}

// Runs one dialog through three refusals, each put right before the next onOk: no formula, a
// seconds period, then a custom block without a choice. The last onOk must accept without a fourth
// message.
TEST_F(ExdataWindows, PropertiesDialogChecksAndBuildsTheDefinition) {
    BlockList blocks{};
    ExtDataDef empty{};
    CExdataSet dlg(empty, 9, library, periodTable, blocks);
    EXPECT_EQ(dlg.nameEdit()->text(), toQString(gbk("数据9")));
    EXPECT_FALSE(dlg.startPicker()->isEnabled());
    EXPECT_FALSE(dlg.methodButton(0)->isEnabled());
    // The root: refused first.
    dlg.tree()->setCurrentItem(dlg.tree()->topLevelItem(0));
    dlg.onOk();
    EXPECT_EQ(shownText(0), gbk("请选择计算的指标!\r\n\r\n"));
    // A second-based period: its notice, then the refusal.
    QTreeWidgetItem* macd = treeItem(dlg, "MACD");
    ASSERT_NE(macd, nullptr);
    dlg.tree()->setCurrentItem(macd);
    EXPECT_EQ(dlg.lines()->count(), 3);
    EXPECT_EQ(dlg.lines()->currentRow(), 0);
    // Periods are found by the id stored with the entry, not by text or position. findData returns
    // -1 for a missing id, which the assertion catches.
    int seconds = dlg.periods()->findData(12);
    ASSERT_GE(seconds, 0);
    dlg.periods()->setCurrentIndex(seconds);
    EXPECT_EQ(dlg.periodNotice()->GetWindowText(), toQString(gbk("不支持秒线数据计算")));
    dlg.onOk();
    EXPECT_EQ(shownText(1), gbk("暂不支持秒线周期，请重新选择周期!\r\n\r\n"));
    // A custom block without blocks.
    dlg.periods()->setCurrentIndex(dlg.periods()->findData(4));
    dlg.universeButton(2)->click();
    EXPECT_TRUE(dlg.blocks()->isEnabled());
    dlg.onOk();
    EXPECT_EQ(shownText(2), gbk("请选择自定义板块!\r\n\r\n"));
    // Leaving the custom block choice lifts the need for a block. Ticking the ranking then enables
    // the method buttons, which were disabled when the dialog opened.
    dlg.universeButton(1)->click();
    dlg.rankingCheck()->setChecked(true);
    EXPECT_TRUE(dlg.methodButton(5)->isEnabled());
    dlg.methodButton(3)->click();
    dlg.lines()->setCurrentRow(2);
    dlg.onOk();
    ASSERT_EQ(prompts->shown.size(), 3u);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const ExtDataDef& d = dlg.definition();
    // The unary plus yields a copy of the field, so EXPECT_EQ binds its reference to that copy and
    // not to the member inside the structure.
    EXPECT_EQ(+d.number, 9);
    EXPECT_EQ(fieldText(d.shortName), "MACD");
    EXPECT_EQ(+d.outputLine, 2);
    EXPECT_EQ(+d.universe, 1);
    EXPECT_EQ(+d.ranking, 1);
    EXPECT_EQ(+d.rankMethod, 3);
    EXPECT_EQ(+d.period, 4);
    EXPECT_EQ(+d.paramCount, 3);
    EXPECT_EQ(+d.params[0], 12.0f);
}

TEST_F(ExdataWindows, DefinitionWhoseFormulaIsGoneOpensWithoutSelection) {
    BlockList blocks{};
    ExtDataDef gone = maDefinition(4);
    // Only the short name is changed while formulaNumber is still MA's, so the number alone must
    // not be enough to select a formula.
    setFieldText(gone.shortName, "GONE");
    gone.lastDate = 20250101;
    CExdataSet dlg(gone, 4, library, periodTable, blocks);
    EXPECT_EQ(dlg.tree()->currentItem(), nullptr);
    EXPECT_EQ(dlg.lines()->count(), 0);
    dlg.onOk();
    // With no current item there are no output lines either, and the refusal names the line.
    // Selecting the root in the previous test gave the message about the formula instead.
    EXPECT_EQ(shownText(0), gbk("公式输出线设置错误!\r\n\r\n"));
    // An existing definition opens on its formula, line and values.
    ExtDataDef ma = maDefinition(4);
    ma.lastDate = 20250101;
    ma.outputLine = 1;
    // The stored 7 must win over the library's default when the dialog opens, and an unchanged OK
    // must hand back both it and lastDate.
    ma.params[0] = 7;
    CExdataSet again(ma, 4, library, periodTable, blocks);
    ASSERT_NE(again.tree()->currentItem(), nullptr);
    EXPECT_TRUE(again.tree()->currentItem()->text(0).startsWith("MA "));
    EXPECT_EQ(again.lines()->currentRow(), 1);
    again.onOk();
    EXPECT_EQ(again.result(), QDialog::Accepted);
    EXPECT_EQ(+again.definition().params[0], 7.0f);
    EXPECT_EQ(+again.definition().lastDate, 20250101);
}

}  // namespace
}  // namespace kvt
