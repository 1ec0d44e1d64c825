/*
 * Loads a directory of formulas, installs the popup on the library and opens it for MACD through
 * the library's own dialog call. The window is then searched for among the application's top-level
 * widgets. It, its parameter table and its source text are found by object name, so renaming one
 * of them turns a lookup into null.
 */
#include "host/calc/formula_popup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableWidget>

namespace kvt::calc {

TEST(FormulaPopup, ShowsDescriptionParametersAndSource) {
    int argc = 1;
    char arg0[] = "test";
    char* argv[] = {arg0, nullptr};
    // Widgets need a living application object, so it is built before the popup can open.
    QApplication app(argc, argv);
    FormulaLibrary lib;
    lib.load(KVT_FORMULAS_DIR);
    installFormulaPopup(lib);
    char name[] = "MACD";
    tag_INDEXINFO* info = lib.GetIndexInfo(0, name);
    ASSERT_NE(info, nullptr);
    lib.PopupDlg(nullptr, 0, info->number);
    lib.PopupDlg(nullptr, 0, 999);  // no such formula: nothing
    QWidget* popup = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "formulaPopup" && w->isVisible()) popup = w;
    ASSERT_NE(popup, nullptr);
    EXPECT_TRUE(popup->windowTitle().startsWith("MACD"));
    auto* table = popup->findChild<QTableWidget*>("parameters");
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->rowCount(), 3);
    EXPECT_EQ(table->item(1, 0)->text(), "LONG");
    EXPECT_EQ(table->item(1, 4)->text(), "26");
    auto* source = popup->findChild<QPlainTextEdit*>("source");
    ASSERT_NE(source, nullptr);
    EXPECT_TRUE(source->toPlainText().contains("DEA:EMA(DIF,MID);"));
    popup->close();
}

}  // namespace kvt::calc
