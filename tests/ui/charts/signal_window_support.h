#pragma once
// Opens the trade signal window on jobs of a finished run, as the results window does: the
// scheme copy first, then the single-job message for one key or the multi-job message for
// several. The message returns once the window's task has ended and the window is filled.
// The run is engine's, or evalEngine's when engine is null; needs an application
// (test::testApplication()).

#include <memory>
#include <vector>

#include "core/scheme/scheme_record.h"
#include "ui/charts/display_his_dat.h"
#include "ui/controls/window_message.h"

namespace kvt::test {

inline std::unique_ptr<CDisplayHisDat> openSignalWindow(const SchemeRecord& scheme,
                                                        const FormulaEntry& entry,
                                                        std::vector<EvalJob> keys,
                                                        CEvalEngin* engine = nullptr) {
    auto window = std::make_unique<CDisplayHisDat>();
    window->setEngine(engine);
    window->setSchemeCopy(scheme);
    window->show();
    if (keys.size() == 1)
        sendWindowMessage(window.get(), WindowMessage::SingleJob,
                          SingleJobMessage{keys.front(), entry});
    else
        sendWindowMessage(window.get(), WindowMessage::MultiJob,
                          MultiJobMessage{std::move(keys), entry});
    return window;
}

}  // namespace kvt::test
