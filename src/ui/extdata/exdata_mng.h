#pragma once
// The extended data manager ("扩展数据管理器"): the 200 slots of the catalogue in a list, and
// the commands that edit, delete and refresh them. What the commands compute is the core's
// (core/extdata); the window holds the manager's state and shows the progress window while a
// refresh batch runs.

#include <functional>
#include <optional>
#include <string>

#include "core/extdata/ext_refresh.h"
#include "ui/controls/tool_window.h"

class QLineEdit;

namespace kvt {

class ReportList;

class CExdataMng : public ToolWindow {
    Q_OBJECT
public:
    static constexpr int templateId = 4177;
    static constexpr int listId = 4180, startMultiId = 4195;
    static constexpr int refreshAllId = 7, refreshId = 6, deleteId = 5, editId = 4, closeId = 2;

    explicit CExdataMng(QWidget* parent = nullptr);
    // Writes the catalogue, so that the last refreshes' times reach the file, after every
    // worker has ended.
    ~CExdataMng() override;

    // The commands of the buttons (and the double-click), for tests as for the buttons.
    void onRefreshAll();
    void onRefresh();
    void onDelete();
    void onEdit();
    // Rebuilds the 200 rows; a row index ≥ 0 is selected and scrolled into view.
    void FillList(int select = -1);

    ExtDataManager& manager() { return m_manager; }
    ReportList* list() const { return m_list; }
    QLineEdit* startMultiEdit() const { return m_startMulti; }
    int startMultiNo() const { return m_startMultiNo; }

    // How a batch is watched: the modal progress window, unless a test puts its own.
    void setBatchWatch(std::function<bool()> watch) { m_manager.watchBatch = std::move(watch); }
    // How the properties dialog is run for a definition: modally, unless a test puts its own
    // (which returns the accepted definition, or nothing for "取消").
    using EditRun = std::function<std::optional<ExtDataDef>(const ExtDataDef& def, int number)>;
    void setEditRun(EditRun run) { m_editRun = std::move(run); }

private:
    int selectedRow() const;
    void writeCatalogue();

    ExtDataManager m_manager;
    std::string m_cataloguePath;
    int m_startMultiNo = 201;
    ReportList* m_list = nullptr;
    QLineEdit* m_startMulti = nullptr;
    EditRun m_editRun;
};

}  // namespace kvt
