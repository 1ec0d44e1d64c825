#pragma once
// The dialog that picks a stored combination to open or to delete. It only chooses: the caller
// opens the combination or deletes it (readCombination, deleteCombinationName).

#include <QDialog>
#include <string>
#include <vector>

#include "core/setup/combination_choice.h"

namespace kvt {

class ReportList;

class COpenZh : public QDialog {
    Q_OBJECT
public:
    static constexpr int templateId = 4175;
    static constexpr int listId = 4028;
    static constexpr int actionId = 4002;  // "打开" or "删除"
    static constexpr int cancelId = 2;

    // names: the stored combinations' names (combinationNames), one row each, in order.
    COpenZh(OpenZhMode mode, std::vector<std::string> names, QWidget* parent = nullptr);

    OpenZhMode mode() const { return m_mode; }
    // After OK: the chosen row, a position in names, and its name (GBK). −1 and "" before.
    int selectedPosition() const { return m_selected; }
    const std::string& chosenName() const { return m_chosen; }

    ReportList* list() const { return m_list; }

    // The button 4002 and a double-click on a row: without a chosen row a message says so; in
    // the delete mode the deletion is confirmed first.
    void onAction();

private:
    OpenZhMode m_mode;
    std::vector<std::string> m_names;
    int m_selected = -1;
    std::string m_chosen;
    ReportList* m_list = nullptr;
};

}  // namespace kvt
