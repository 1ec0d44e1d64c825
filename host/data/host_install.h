#pragma once
// Serves the core from a host server in the same process: the command line, the benchmarks and
// the tests wire the core this way instead of through the plug-in's registration export.

#include "core/contract/calc_interface.h"
#include "core/facade/host_facade.h"
#include "core/state/global_state.h"
#include "host/data/host_server.h"

namespace kvt::hostdata {

// Makes server the one the callbacks answer from, registers its three callbacks with the core
// and makes library the core's formula library (null: none). Only while no run is active.
inline void installHost(HostServer& server, CMainCalcInterface* library) {
    HostServer::activate(&server);
    HostDataCallback = HostServer::dataCallback;
    HostServiceCallback = HostServer::serviceCallback;
    HostDialogCallback = HostServer::dialogCallback;
    calcInterface = library;
}

// Undoes installHost: no server is active, the core has no callbacks and no formula library.
inline void uninstallHost() {
    HostServer::activate(nullptr);
    HostDataCallback = nullptr;
    HostServiceCallback = nullptr;
    HostDialogCallback = nullptr;
    calcInterface = nullptr;
}

}  // namespace kvt::hostdata
