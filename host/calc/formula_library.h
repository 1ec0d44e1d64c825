#pragma once
// The formula library the host hands to the plug-in: formulas compiled from a catalogue
// directory, with their descriptors laid out as the plug-in reads them. Every record carries
// indexFlagParamsByCall: Calc takes a job's parameters with the call and then reads nothing
// shared that anyone writes, so calculation objects compute in parallel while other threads read
// the records. What a calculation object keeps between calls is in docs/formula-library.md.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "host/calc/catalogue.h"

namespace kvt::calc {

class FormulaLibrary : public CMainCalcInterface {
public:
    FormulaLibrary() = default;
    virtual ~FormulaLibrary() = default;
    FormulaLibrary(const FormulaLibrary&) = delete;
    FormulaLibrary& operator=(const FormulaLibrary&) = delete;

    // Loads every formula file of directory, replacing what was loaded. Must not run while
    // calculation objects exist. The errors of refused files are in loadErrors().
    void load(const std::string& directory);
    // The same with the user's own formulas of overlay laid over it (see loadCatalogue()).
    void load(const std::string& directory, const std::string& overlay);
    // Loads formulas from already parsed definitions (tests, tools).
    void load(std::vector<FormulaDef> formulas, std::vector<std::string> errors = {},
              std::vector<std::string> notices = {});
    const std::vector<std::string>& loadErrors() const { return m_errors; }
    // What the load did beside: user's formulas that replace others.
    const std::vector<std::string>& loadNotices() const { return m_notices; }

    // The definition behind a record, or null.
    const FormulaDef* definition(std::uint8_t type, int number) const;

    // Shows a formula; installed by the host's windows (the library itself has none).
    using Popup =
        std::function<void(void* window, const FormulaDef& def, const tag_INDEXINFO& info)>;
    void setPopup(Popup popup) { m_popup = std::move(popup); }

    int GetIndexNum(std::uint8_t type) override;
    tag_INDEXINFO* operator[](std::uint8_t type) override;
    tag_INDEXINFO* GetIndexInfo(std::uint8_t type, std::int32_t number) override;
    tag_INDEXINFO* GetIndexInfo(std::uint8_t type, char* shortName) override;
    CCalcBase* NewOneCalc(std::int32_t one, std::int32_t zero) override;
    void DelOneCalc(CCalcBase*& calc) override;
    void PopupDlg(void* window, std::uint8_t type, std::int32_t number) override;
    void StopAllCalc() override;

    // Reads the account record (196 bytes) that the evaluation publishes for a bar-by-bar job's
    // account id before each of its bars; false when there is none. Called on the calculating
    // threads. The host installs it before calculation objects exist: in the terminal it asks
    // the plug-in (KvtEval_Data kind 1 with a buffer), in the command line the engine's maps.
    using AccountReader = std::function<bool(std::int32_t accountId, std::uint8_t* record)>;
    void setAccountReader(AccountReader reader) { m_accountReader = std::move(reader); }
    bool readAccount(std::int32_t accountId, std::uint8_t* record) const {
        return m_accountReader && m_accountReader(accountId, record);
    }

    unsigned stopGeneration() const { return m_stopGeneration.load(std::memory_order_acquire); }
    // Calculation objects made by NewOneCalc and not yet deleted: while there are any, the
    // definitions they compute from must stay, so a load has to wait.
    int liveCalculations() const { return m_liveCalcs.load(std::memory_order_acquire); }

private:
    std::vector<FormulaDef> m_defs[3];
    std::vector<tag_INDEXINFO> m_records[3];
    std::vector<std::string> m_errors, m_notices;
    std::atomic<unsigned> m_stopGeneration{0};
    std::atomic<int> m_liveCalcs{0};
    Popup m_popup;
    AccountReader m_accountReader;
};

// The account functions' values of a 196-byte account record, in DataField order from
// LongQuantity on.
void accountValues(const std::uint8_t* record, double* values);

// Fills a descriptor from a definition; number is its position within its type.
void fillIndexInfo(tag_INDEXINFO& info, const FormulaDef& def, int number);

}  // namespace kvt::calc
