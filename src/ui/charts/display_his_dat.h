#pragma once
// The trade signal window: the signals of one job or of several, the instrument's bars with the
// signals on them, and the capital curve, floating profit and monthly profit charts.

#include <QDialog>
#include <vector>

#include "core/engine/eval_job.h"
#include "core/scheme/scheme_record.h"
#include "core/scheme/scheme_types.h"

namespace kvt {

// The payloads of the three messages that name the jobs to show.
struct SingleJobMessage {  // 1025
    EvalJob key;
    FormulaEntry entry;
};
struct MultiJobMessage {  // 1028
    std::vector<EvalJob> keys;
    FormulaEntry entry;
};
struct CombinationJobsMessage {  // 1029: formula and scheme come from the first key's item
    std::vector<EvalJob> keys;
};

class CDisplayHisDat : public QDialog {
    Q_OBJECT
public:
    static constexpr int templateId = 4068;
    explicit CDisplayHisDat(QWidget* parent = nullptr);
    ~CDisplayHisDat() override;

    // Set-up before a message: the scheme copy (its first 239 bytes; clears the combination
    // flag), or the combination run's items (sets it).
    void setSchemeCopy(const SchemeRecord& scheme);
    void setCombinationItems(std::vector<CombinationItem> items);

    // What the last message named.
    const EvalJob& currentKey() const { return m_currentKey; }
    const FormulaEntry& formulaEntry() const { return m_entry; }
    const std::vector<EvalJob>& jobs() const { return m_jobs; }
    bool multiJob() const { return m_multiJob; }
    bool combination() const { return m_combination; }
    const std::vector<CombinationItem>& combinationItems() const { return m_items; }
    const SchemeRecord& schemeCopy() const { return m_scheme; }

protected:
    bool event(QEvent* e) override;

private:
    EvalJob m_currentKey{};
    FormulaEntry m_entry{};
    std::vector<EvalJob> m_jobs;
    bool m_multiJob = false;
    bool m_combination = false;
    std::vector<CombinationItem> m_items;
    SchemeRecord m_scheme;
};

}  // namespace kvt
