// The formula editor's drafts: a formula with errors is refused with each error's place, a
// corrected one is saved into the user's folder and offered by the library at once; and the
// editor window marks what the check found.

#include "host/calc/formula_draft.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>

#include "core/platform/gbk.h"
#include "host/calc/formula_editor.h"
#include "host/calc/formula_library.h"
#include "host/calc/formula_popup.h"
#include "support/qt_app.h"
#include "support/temp_dir.h"

namespace kvt::calc {
namespace {

// Returns a draft that passes checkDraft as it stands, so a test can spoil one field and know
// where the problem comes from. Type 0 is an indicator, and the source reads both parameters by
// name.
FormulaDraft twoAverages() {
    FormulaDraft d;
    d.type = 0;
    d.name = "MYMA";
    d.description = "我的均线";
    d.source = "FAST:MA(CLOSE,N1);\nSLOW:MA(CLOSE,N2);\n";
    ParamDef n1, n2;
    n1.name = "N1", n1.minimum = 2, n1.maximum = 60, n1.step = 1, n1.defaultValue = 5;
    n2.name = "N2", n2.minimum = 5, n2.maximum = 250, n2.step = 5, n2.defaultValue = 20;
    d.params = {n1, n2};
    return d;
}

TEST(FormulaDraft, RefusesErrorsWithTheirPlaceInTheSource) {
    FormulaDraft d = twoAverages();
    d.source = "FAST:MA(CLOSE,N1);\nSLOW:MA(CLOSE,N3);\nX:FOO(1);\n";
    std::vector<DraftProblem> problems = checkDraft(d);
    // At least two, not exactly two: the assertion guards the indexing below and leaves room for
    // further problems.
    ASSERT_GE(problems.size(), 2u);
    EXPECT_EQ(problems[0].line, 2);  // N3: no such parameter
    // The text "SLOW:MA(CLOSE," takes 14 characters, so N3 starts in column 15.
    EXPECT_EQ(problems[0].column, 15);
    EXPECT_NE(problems[0].message.find("N3"), std::string::npos) << problems[0].message;
    EXPECT_EQ(problems[1].line, 3);  // FOO: no such function
    EXPECT_EQ(problems[1].column, 3);

    test::TempDir dir;
    DraftSave refused = saveDraft(d, dir.path() + "formulas");
    EXPECT_FALSE(refused.ok);
    // A refused draft leaves nothing behind, not even the folder it would have gone to.
    EXPECT_FALSE(std::filesystem::exists(dir.file("formulas")));
}

TEST(FormulaDraft, FieldsAreCheckedAsTheCatalogueReadsThem) {
    struct Case {
        const char* what;
        void (*spoil)(FormulaDraft&);
        // Null marks a change the draft must take without a problem. Here that is the quotes and
        // the backslash, which have to be escaped in a TOML string.
        const char* part;  // of the message
    };
    const Case cases[] = {
        {"default outside its range", [](FormulaDraft& d) { d.params[0].defaultValue = 99; },
         "default lies outside"},
        {"min above max", [](FormulaDraft& d) { d.params[1].minimum = 300; }, "min is above max"},
        {"an empty name", [](FormulaDraft& d) { d.name = ""; }, "short name"},
        {"an expert without signals", [](FormulaDraft& d) { d.type = 2; }, "ENTERLONG"},
        {"a quote in the description", [](FormulaDraft& d) { d.description = "a \"b\" \\ c"; },
         nullptr},
    };
    for (const Case& c : cases) {
        FormulaDraft d = twoAverages();
        c.spoil(d);
        std::vector<DraftProblem> problems = checkDraft(d);
        if (!c.part) {
            EXPECT_TRUE(problems.empty()) << c.what << ": " << problems[0].message;
            continue;
        }
        ASSERT_FALSE(problems.empty()) << c.what;
        // One change can break several rules: a minimum of 300 is above the maximum of 250, and
        // the default of 20 then lies below it. One matching message is enough.
        bool told = false;
        for (const DraftProblem& p : problems) {
            EXPECT_EQ(p.line, 0) << c.what << ": " << p.message;
            told = told || p.message.find(c.part) != std::string::npos;
        }
        EXPECT_TRUE(told) << c.what << ": " << problems[0].message;
    }
}

TEST(FormulaDraft, SavedFormulaIsOfferedByTheLibraryAtOnce) {
    test::TempDir dir;
    std::string user = dir.path() + "formulas";
    FormulaLibrary lib;
    lib.load(KVT_FORMULAS_DIR, user);
    int before = lib.GetIndexNum(0);
    FormulaDraft d = twoAverages();
    DraftSave saved = saveDraft(d, user);
    ASSERT_TRUE(saved.ok) << saved.error;
    // The type gives the subfolder and the short name the file name.
    EXPECT_EQ(saved.path, user + "/indicator/MYMA.toml");

    // A run's calculation object holds the library: the reload waits for it.
    CCalcBase* calc = lib.NewOneCalc(1, 0);
    // A refused reload changes nothing: the count stays as it was, and DelOneCalc has to give the
    // object back before the next attempt.
    LibraryReload busy = reloadLibrary(lib, KVT_FORMULAS_DIR, user);
    EXPECT_FALSE(busy.ok);
    EXPECT_FALSE(busy.refusal.empty());
    EXPECT_EQ(lib.GetIndexNum(0), before);
    lib.DelOneCalc(calc);

    // A value set in a window for the unchanged MA survives the reload.
    char ma[] = "MA";
    // The numbers are the parameter index, the period and the value: 7 goes into the first
    // parameter of MA for period 4.
    setParamSlot(*lib.GetIndexInfo(0, ma), 0, 4, 7);
    LibraryReload r = reloadLibrary(lib, KVT_FORMULAS_DIR, user);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(paramSlot(*lib.GetIndexInfo(0, ma), 0, 4), 7);
    EXPECT_EQ(lib.GetIndexNum(0), before + 1);
    char name[] = "MYMA";
    tag_INDEXINFO* info = lib.GetIndexInfo(0, name);
    ASSERT_NE(info, nullptr);
    const FormulaDef* def = lib.definition(0, info->number);
    ASSERT_NE(def, nullptr);
    // The draft holds UTF-8 text and the library keeps GBK, hence the conversion.
    EXPECT_EQ(def->description, gbk("我的均线"));
    ASSERT_EQ(def->params.size(), 2u);
    EXPECT_EQ(def->params[1].maximum, 250);

    // Edited again, it keeps its own file; a shipped formula edited is laid over the shipped one.
    FormulaDraft again = draftOf(*def);
    again.description = "我的均线二";
    DraftSave second = saveDraft(again, user);
    ASSERT_TRUE(second.ok);
    // canonical resolves both paths to the file on disk, so another spelling of the same path
    // still compares equal. It throws if a file is missing.
    EXPECT_EQ(std::filesystem::canonical(second.path),
              std::filesystem::canonical(user + "/indicator/MYMA.toml"));
    char macd[] = "MACD";
    FormulaDraft shipped = draftOf(*lib.definition(0, lib.GetIndexInfo(0, macd)->number));
    shipped.description = "改过的MACD";
    shipped.params[0].defaultValue = 10;  // and a new default, which the reload shows
    // 13 plays a value set in a window. Unlike the 7 of the unchanged MA it must not survive,
    // because this save changes the formula's own default to 10.
    setParamSlot(*lib.GetIndexInfo(0, macd), 0, 4, 13);
    DraftSave over = saveDraft(shipped, user);
    ASSERT_TRUE(over.ok);
    EXPECT_EQ(over.path, user + "/indicator/MACD.toml");
    r = reloadLibrary(lib, KVT_FORMULAS_DIR, user);
    EXPECT_EQ(lib.GetIndexNum(0), before + 1);  // replaced in its place, not added
    EXPECT_EQ(lib.definition(0, lib.GetIndexInfo(0, macd)->number)->description, gbk("改过的MACD"));
    EXPECT_EQ(paramSlot(*lib.GetIndexInfo(0, macd), 0, 4), 10);
    // Laying a formula over a shipped one is no error, but it has to be announced.
    EXPECT_FALSE(r.notices.empty());

    // A name that would leave the folder is refused.
    FormulaDraft escape = twoAverages();
    escape.name = "../X";
    EXPECT_FALSE(saveDraft(escape, user).ok);
}

TEST(FormulaEditor, MarksTheErrorAndSavesTheCorrection) {
    // Qt needs an application object before the first widget is built.
    test::testApplication();
    test::TempDir dir;
    FormulaLibrary lib;
    std::string user = dir.path() + "formulas";
    lib.load(KVT_FORMULAS_DIR, user);
    int reloads = 0;
    // The editor gets the library, the shipped folder, the user's folder and a callback for
    // reloads. Counting the successful ones shows below that a refused save reloads nothing.
    FormulaEditorPlaces places{&lib, KVT_FORMULAS_DIR, user,
                               [&](const LibraryReload& r) { reloads += r.ok ? 1 : 0; }};
    FormulaDraft d = twoAverages();
    d.source = "FAST:MA(CLOSE,N1);\nSLOW:MA(CLOSE,N2;\n";  // a bracket missing
    FormulaEditor editor(places, d);
    EXPECT_FALSE(editor.save());
    ASSERT_FALSE(editor.problems().empty());
    EXPECT_EQ(editor.problems()[0].line, 2);
    auto* source = editor.findChild<QPlainTextEdit*>("source");
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(source->extraSelections().isEmpty());  // the place is marked
    EXPECT_EQ(editor.findChild<QListWidget*>("problems")->count(),
              static_cast<int>(editor.problems().size()));
    editor.goToProblem(0);
    EXPECT_EQ(source->textCursor().blockNumber(), 1);
    EXPECT_EQ(reloads, 0);

    source->setPlainText("FAST:MA(CLOSE,N1);\nSLOW:MA(CLOSE,N2);\n");
    auto* params = editor.findChild<QTableWidget*>("parameters");
    // Row 0 is N1 and column 2 its maximum. Text that is no number has to fail the check instead
    // of turning into a value; the 80 entered next reaches the saved definition.
    params->item(0, 2)->setText("abc");  // a maximum that is no number
    EXPECT_FALSE(editor.check());
    params->item(0, 2)->setText("80");
    EXPECT_TRUE(editor.save()) << editor.statusText().toStdString();
    EXPECT_TRUE(source->extraSelections().isEmpty());
    // The failed check in between added nothing; the one reload comes from the save.
    EXPECT_EQ(reloads, 1);
    char name[] = "MYMA";
    tag_INDEXINFO* info = lib.GetIndexInfo(0, name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(lib.definition(0, info->number)->params[0].maximum, 80);

    // A new formula under a name the library has is not laid over it unasked.
    FormulaDraft clash = twoAverages();
    clash.name = "MACD";
    FormulaEditor another(places, clash);
    // This draft was not opened from the library's MACD, so saving it would hide the shipped
    // formula without the user's word. The status text says that a formula of this name exists
    // already.
    EXPECT_FALSE(another.save());
    EXPECT_TRUE(another.statusText().contains(QString::fromUtf8("已有同名公式")))
        << another.statusText().toStdString();
    EXPECT_FALSE(std::filesystem::exists(user + "/indicator/MACD.toml"));
    // Saving MYMA again from its own editor is no clash.
    EXPECT_TRUE(editor.save()) << editor.statusText().toStdString();
}

TEST(FormulaEditor, OpensFromTheFormulaWindow) {
    test::testApplication();
    test::TempDir dir;
    FormulaLibrary lib;
    lib.load(KVT_FORMULAS_DIR);
    installFormulaPopup(lib, FormulaEditorPlaces{&lib, KVT_FORMULAS_DIR, dir.path(), nullptr});
    char name[] = "MACD";
    // PopupDlg returns while its window is open, so the test can look for the window among the
    // top-level widgets.
    lib.PopupDlg(nullptr, 0, lib.GetIndexInfo(0, name)->number);
    QPushButton* edit = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "formulaPopup" && w->isVisible())
            edit = w->findChild<QPushButton*>("editFormula");
    ASSERT_NE(edit, nullptr);
    edit->click();
    FormulaEditor* editor = nullptr;
    // The click opens the editor as a top-level window of its own. Hidden windows are passed over,
    // so an editor that was built but never shown does not count.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* e = qobject_cast<FormulaEditor*>(w); e && e->isVisible()) editor = e;
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->draft().name, "MACD");
    EXPECT_EQ(editor->draft().params.size(), 3u);
    EXPECT_TRUE(editor->check());
    editor->close();
}

}  // namespace
}  // namespace kvt::calc
