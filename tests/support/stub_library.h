#pragma once
// A formula library of hand-made descriptors for the setup windows' tests: lookups, the per-period
// parameter slots and the formula dialog's requests, no calculation.

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/platform/fixed_text.h"

namespace kvt::test {

struct StubParam {
    std::string name;
    float minimum, maximum, step, value;  // value: every period's current value
};

// A descriptor: type, number (its position within its type is given by the order of adding),
// names (GBK), flags, parameters and output lines.
inline tag_INDEXINFO stubFormula(std::uint8_t type, const std::string& shortName,
                                 const std::string& description, std::uint32_t flags,
                                 const std::vector<StubParam>& params,
                                 const std::vector<std::string>& lines) {
    tag_INDEXINFO info;
    std::memset(&info, 0, sizeof info);
    info.type = type;
    setFieldText(info.shortName, shortName);
    setFieldText(info.description, description);
    info.flags = flags;
    info.paramCount = static_cast<std::uint8_t>(params.size());
    for (std::size_t k = 0; k < params.size(); ++k) {
        IndexParam& p = info.params[k];
        setFieldText(p.name, params[k].name);
        p.minimum = params[k].minimum;
        p.maximum = params[k].maximum;
        p.step = params[k].step;
        for (int s = 0; s < periodSlots; ++s)
            setParamSlot(info, static_cast<int>(k), s, params[k].value);
    }
    info.lineCount = static_cast<std::uint8_t>(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) setFieldText(info.lines[i].name, lines[i]);
    return info;
}

class StubLibrary : public CMainCalcInterface {
public:
    // Adds a descriptor as the next number of its type; its notes and form texts stay owned here.
    void add(tag_INDEXINFO info, std::string usageNotes = {}, std::string paramForm = {}) {
        auto& list = m_records[info.type];
        info.number = static_cast<std::uint16_t>(list.size());
        m_notes.push_back(std::make_unique<std::string>(std::move(usageNotes)));
        m_forms.push_back(std::make_unique<std::string>(std::move(paramForm)));
        info.usageNotes = m_notes.back()->c_str();
        info.paramForm = m_forms.back()->empty() ? nullptr : m_forms.back()->c_str();
        list.push_back(info);
    }

    int GetIndexNum(std::uint8_t type) override {
        return type > 2 ? 0 : static_cast<int>(m_records[type].size());
    }
    tag_INDEXINFO* operator[](std::uint8_t type) override {
        return type > 2 || m_records[type].empty() ? nullptr : m_records[type].data();
    }
    tag_INDEXINFO* GetIndexInfo(std::uint8_t type, std::int32_t number) override {
        if (type > 2 || number < 0 || number >= GetIndexNum(type)) return nullptr;
        return &m_records[type][static_cast<std::size_t>(number)];
    }
    tag_INDEXINFO* GetIndexInfo(std::uint8_t type, char* shortName) override {
        if (type > 2 || !shortName) return nullptr;
        for (tag_INDEXINFO& r : m_records[type])
            if (std::strncmp(r.shortName, shortName, sizeof r.shortName) == 0) return &r;
        return nullptr;
    }
    CCalcBase* NewOneCalc(std::int32_t, std::int32_t) override { return nullptr; }
    void DelOneCalc(CCalcBase*& calc) override { calc = nullptr; }
    void PopupDlg(void*, std::uint8_t type, std::int32_t number) override {
        popups.emplace_back(type, number);
    }
    void StopAllCalc() override {}

    std::vector<std::pair<int, int>> popups;  // (type, number) of every PopupDlg

private:
    std::vector<tag_INDEXINFO> m_records[3];
    std::vector<std::unique_ptr<std::string>> m_notes, m_forms;
};

}  // namespace kvt::test
