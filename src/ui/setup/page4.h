#pragma once
// Page 4 of the main evaluation window, "评测品种": the instruments to evaluate, in display
// order, each at most once.

#include <vector>

#include "core/scheme/scheme_record.h"
#include "ui/setup/setting_page.h"

class QListWidget;

namespace kvt {

class CPage4 : public SettingPage {
    Q_OBJECT
public:
    static constexpr int templateId = 4058;
    static constexpr int listId = 4110, addId = 4002, deleteId = 4113;
    static constexpr int selectAllId = 4003, clearId = 4004;

    explicit CPage4(QWidget* parent = nullptr);

    const std::vector<InstrumentRef>& instruments() const { return m_instruments; }
    // Replaces the instruments (a scheme loaded, a combination item), without showing them.
    void setInstruments(std::vector<InstrumentRef> instruments);
    // Rebuilds the list from the instruments (the load direction).
    void showList();
    // Writes the instruments into record, which is resized for them; its head stays.
    void writeInstruments(SchemeRecord& record) const;
    // The save direction of the page exchange: the instruments into the global scheme record.
    void save();

    // "添加": the host's picker for many instruments; those not yet in the list are appended.
    void addInstruments();
    // "删除": the selected instruments leave the list.
    void deleteSelected();
    // "全选" and Ctrl+A.
    void selectAll();
    // "清空": every instrument leaves the list.
    void clearAll();

    QListWidget* list() const { return m_list; }

protected:
    void pageShown() override;
    void pageHidden() override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void addItem(int position);

    std::vector<InstrumentRef> m_instruments;
    QListWidget* m_list;
};

}  // namespace kvt
