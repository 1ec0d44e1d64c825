/*
 * Gives each calculation object a private FormulaLibrary, while one shared library answers every
 * lookup and holds the fallback parameter values. NewOneCalc takes a private library from the free
 * list or loads a new one, Calc writes the parameters into that library's record and computes
 * there, and DelOneCalc puts the library back on the list. One mutex covers the free and live
 * lists, and Calc takes no lock of its own.
 */
#pragma once
// A formula library that takes a job's parameters with the call (indexFlagParamsByCall on every
// record, the values in a CalcJobParams as Calc's reserved argument), over the terminal's
// formulas. Each calculation object computes with a library of its own, whose parameter slots
// nothing else touches, so calculations of several workers really run at once. Without the
// reserved argument a calculation reads the shared records' slots, as the contract has it.

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "core/contract/calc_interface.h"
#include "host/calc/catalogue.h"
#include "host/calc/formula_library.h"

namespace kvt::test {

class ParamsByCallLibrary final : public CMainCalcInterface {
public:
    explicit ParamsByCallLibrary(const std::vector<calc::FormulaDef>& formulas)
        : m_formulas(formulas) {
        m_shared.load(m_formulas);
        // Only the shared records get the flag, because lookups return these and never a private
        // library's.
        for (std::uint8_t t = 0; t < 3; ++t)
            for (int i = 0; i < m_shared.GetIndexNum(t); ++i)
                m_shared.GetIndexInfo(t, i)->flags |= indexFlagParamsByCall;
    }

    int GetIndexNum(std::uint8_t type) override { return m_shared.GetIndexNum(type); }
    tag_INDEXINFO* operator[](std::uint8_t type) override { return m_shared[type]; }
    tag_INDEXINFO* GetIndexInfo(std::uint8_t type, std::int32_t number) override {
        return m_shared.GetIndexInfo(type, number);
    }
    tag_INDEXINFO* GetIndexInfo(std::uint8_t type, char* shortName) override {
        return m_shared.GetIndexInfo(type, shortName);
    }
    CCalcBase* NewOneCalc(std::int32_t, std::int32_t) override {
        std::lock_guard lock(m_lock);
        std::unique_ptr<calc::FormulaLibrary> own;
        // A reused library still holds the slots of its last job, and Calc overwrites those of its
        // period before computing.
        if (m_free.empty()) {
            own = std::make_unique<calc::FormulaLibrary>();
            own->load(m_formulas);
        } else {
            own = std::move(m_free.back());
            m_free.pop_back();
        }
        auto* made = new ByCall(m_shared, std::move(own));
        m_live.push_back(made);
        return made;
    }
    void DelOneCalc(CCalcBase*& c) override {
        auto* byCall = static_cast<ByCall*>(c);
        std::unique_ptr<calc::FormulaLibrary> own = byCall->release();
        delete byCall;
        c = nullptr;
        std::lock_guard lock(m_lock);
        std::erase(m_live, byCall);
        m_free.push_back(std::move(own));
    }
    void PopupDlg(void*, std::uint8_t, std::int32_t) override {}
    void StopAllCalc() override {
        // The shared library's stop does not cover calculations made by the private ones, so the
        // live objects are stopped one by one.
        m_shared.StopAllCalc();
        std::lock_guard lock(m_lock);
        for (ByCall* c : m_live) c->stop();
    }

private:
    class ByCall final : public CCalcBase {
    public:
        ByCall(calc::FormulaLibrary& shared, std::unique_ptr<calc::FormulaLibrary> own)
            : m_shared(shared), m_own(std::move(own)), m_calc(m_own->NewOneCalc(1, 0)) {}
        // Releases the calculation object and hands back the library it computed with.
        std::unique_ptr<calc::FormulaLibrary> release() {
            // The calculation object goes back to the library that made it before that library is
            // moved out.
            m_own->DelOneCalc(m_calc);
            return std::move(m_own);
        }
        void stop() { m_own->StopAllCalc(); }

        std::int32_t SetData(const char* code, std::uint16_t market, std::uint16_t period,
                             BarRecord* bars, std::int32_t count, std::uint8_t adjust,
                             std::int32_t reserved) override {
            // Only the slot index is limited: a period of periodSlots or more uses the last slot,
            // while the inner SetData still gets the period as passed.
            m_period = std::min<int>(period, periodSlots - 1);
            return m_calc->SetData(code, market, period, bars, count, adjust, reserved);
        }
        std::int32_t Calc(std::uint8_t type, std::int16_t number, float** lines,
                          std::uint32_t barwise, void* reserved, std::int32_t account) override {
            tag_INDEXINFO* shared = m_shared.GetIndexInfo(type, number);
            tag_INDEXINFO* mine = m_own->GetIndexInfo(type, number);
            if (!shared || !mine) return -1;
            const auto* given = static_cast<const CalcJobParams*>(reserved);
            // A size that differs means a CalcJobParams of another layout, so the call is refused
            // before any value is read.
            if (given && given->size != sizeof(CalcJobParams)) return -1;
            // All maxIndexParams slots are written, so nothing of an earlier job remains. With a
            // count of 2, slots 0 and 1 take the given values and the rest become 0.
            for (int k = 0; k < maxIndexParams; ++k)
                setParamSlot(*mine, k, m_period,
                             given ? (k < given->count ? given->values[k] : 0.0f)
                                   : paramSlot(*shared, k, m_period));
            // The inner call gets no reserved argument, since the values already stand in the
            // slots.
            return m_calc->Calc(type, number, lines, barwise, nullptr, account);
        }
        float* NewLineBuffer(std::int32_t count) override { return m_calc->NewLineBuffer(count); }
        void DeleteLineBuffer(float* buffer) override { m_calc->DeleteLineBuffer(buffer); }

    private:
        calc::FormulaLibrary& m_shared;
        // Must stay declared before m_calc, which the constructor makes from it: members are
        // initialised in declaration order.
        std::unique_ptr<calc::FormulaLibrary> m_own;
        CCalcBase* m_calc;
        int m_period = 4;
    };

    std::vector<calc::FormulaDef> m_formulas;
    calc::FormulaLibrary m_shared;
    std::mutex m_lock;
    std::vector<std::unique_ptr<calc::FormulaLibrary>> m_free;
    // Not owning: an object belongs to the caller of NewOneCalc until DelOneCalc.
    std::vector<ByCall*> m_live;
};

}  // namespace kvt::test
