#pragma once
// Helpers for tests that run the engine over the terminal's data and formula library.

#include <gtest/gtest.h>

#include <string>

#include "core/boundary/global_state.h"
#include "core/platform/fixed_text.h"
#include "core/scheme/formula_entry.h"
#include "host/data/host_server.h"

namespace kvt::test {

// The entry of a library formula with its default (day) parameter values.
inline FormulaEntry libraryEntry(CMainCalcInterface& library, std::uint8_t type, const char* name, std::uint32_t id) {
    std::string n = name;
    tag_INDEXINFO* info = library.GetIndexInfo(type, n.data());
    EXPECT_NE(info, nullptr) << name;
    return info ? formulaEntryOf(*info, id, 4) : zeroed<FormulaEntry>();
}

// The plug-in's global state answered by a host server and a formula library.
inline void wireHost(hostdata::HostServer& server, CMainCalcInterface* library) {
    resetGlobalState();
    hostdata::HostServer::activate(&server);
    HostDataCallback = hostdata::HostServer::dataCallback;
    HostServiceCallback = hostdata::HostServer::serviceCallback;
    HostDialogCallback = hostdata::HostServer::dialogCallback;
    calcInterface = library;
}

inline void unwireHost() {
    hostdata::HostServer::activate(nullptr);
    resetGlobalState();
}

}  // namespace kvt::test
