#include "ui/charts/display_his_dat.h"

#include <algorithm>
#include <cstring>

#include "core/platform/gbk.h"
#include "ui/controls/control_id.h"
#include "ui/controls/qt_text.h"
#include "ui/controls/window_message.h"

namespace kvt {

CDisplayHisDat::CDisplayHisDat(QWidget* parent) : QDialog(parent) {
    setControlId(this, templateId);
    setWindowTitle(toQString(gbk("交易信号数据")));
}

CDisplayHisDat::~CDisplayHisDat() = default;

void CDisplayHisDat::setSchemeCopy(const SchemeRecord& scheme) {
    std::vector<std::uint8_t> bytes(
        scheme.bytes().begin(),
        scheme.bytes().begin() + std::min<std::size_t>(scheme.size(), schemeMinimumSize));
    m_scheme = SchemeRecord::fromBytes(std::move(bytes));
    m_combination = false;
}

void CDisplayHisDat::setCombinationItems(std::vector<CombinationItem> items) {
    m_items = std::move(items);
    m_combination = true;
}

bool CDisplayHisDat::event(QEvent* e) {
    if (e->type() != WindowMessageEvent::eventType()) return QDialog::event(e);
    auto* m = static_cast<WindowMessageEvent*>(e);
    switch (m->message()) {
        case WindowMessage::SingleJob:
            if (auto* p = m->payload<SingleJobMessage>()) {
                m_currentKey = p->key;
                m_entry = p->entry;
                m_jobs.clear();
                m_multiJob = false;
            }
            return true;
        case WindowMessage::MultiJob:
            if (auto* p = m->payload<MultiJobMessage>(); p && !p->keys.empty()) {
                m_jobs = std::move(p->keys);
                m_currentKey = m_jobs.front();
                m_entry = p->entry;
                m_multiJob = true;
            }
            return true;
        case WindowMessage::CombinationJobs:
            if (auto* p = m->payload<CombinationJobsMessage>(); p && !p->keys.empty()) {
                m_jobs = std::move(p->keys);
                m_currentKey = m_jobs.front();
                m_multiJob = true;
            }
            return true;
        default:
            return QDialog::event(e);
    }
}

}  // namespace kvt
