#include "plugin/exports.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <cstdio>
#include <exception>
#include <memory>

#include "core/engine/account_maps.h"
#include "core/engine/eval_engine.h"
#include "core/extdata/block_list.h"
#include "core/facade/host_facade.h"
#include "core/state/global_state.h"
#include "plugin/plugin_windows.h"
#include "ui/controls/centre_window.h"
#include "ui/controls/qt_prompter.h"
#include "ui/controls/report_font.h"
#include "ui/explorer/test_zb_dlg.h"
#include "ui/extdata/exdata_mng.h"
#include "ui/setup/backtor_sys.h"

using namespace kvt;

namespace {

// Every export runs its body through here: the plug-in's windows take their resources from
// the plug-in itself (compiled in, so there is no resource state to switch), and nothing may
// escape into the host, which is not written in C++.
template <typename Result, typename Body>
Result guarded(const char* what, Result onFailure, Body&& body) noexcept {
    try {
        return body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvteval: %s failed: %s\n", what, e.what());
    } catch (...) {
        std::fprintf(stderr, "kvteval: %s failed\n", what);
    }
    return onFailure;
}

// The slot is filled only once the constructor has succeeded, so after an exception it is still
// empty and the next call tries again. The window is not shown here; KvtEval_Func leaves that to
// CentreWindow.
template <typename Window>
Window& openWindow(std::unique_ptr<Window>& slot) {
    if (!slot) {
        slot = std::make_unique<Window>();
    } else {
        slot->restoreIfMinimised();
    }
    return *slot;
}

// What installPrompter returned when the plug-in's own prompter went in, kept so that unload can
// put it back. The flag, not this pointer, tells whether a swap took place, so a null value is
// restored too.
std::shared_ptr<Prompter> hostPrompterBefore;
bool prompterInstalled = false;

}  // namespace

std::int32_t KvtEval_Init(const char* home, const char* user, const char* spare,
                          std::int32_t calcHandle) {
    return guarded("KvtEval_Init", 0, [&] {
        // Null paths become empty strings, since assigning a null char pointer to a std::string is
        // undefined behaviour.
        homeDir = home ? home : "";
        userDir = user ? user : "";
        spareDir = spare ? spare : "";
        calcInterface = calcInterfaceFromHandle(calcHandle);
        // The centre stays at 0, 0 when there is no Qt GUI application or no primary screen. A
        // screen of 1920 by 1080 gives 960, 540.
        screenCentre = {};
        if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                QSize size = screen->size();
                screenCentre = {size.width() / 2, size.height() / 2};
            }
        }
        return 1;
    });
}

void KvtEval_RegisterCallBack(HostDataCallbackFn data, HostServiceCallbackFn service,
                              HostDialogCallbackFn dialog) {
    // guarded deduces its result type from the failure value, so this void export passes 0 and
    // returns a 0 that nobody reads.
    guarded("KvtEval_RegisterCallBack", 0, [&] {
        HostDataCallback = data;
        HostServiceCallback = service;
        HostDialogCallback = dialog;
        if (!evalEngine) evalEngine = std::make_unique<CEvalEngin>();
        // Swapped once only: on a second registration the plug-in's own prompter would be saved as
        // the earlier one, and unload would put that back.
        if (!prompterInstalled) {
            hostPrompterBefore = installPrompter(std::make_shared<QtPrompter>());
            prompterInstalled = true;
        }
        return 0;
    });
}

std::int32_t KvtEval_Func(std::uint16_t market, const char* code, const char* name,
                          std::uint32_t function) {
    return guarded("KvtEval_Func", 0, [&]() -> std::int32_t {
        // The windows ask the host for data as soon as they open, and need the host's Qt
        // application to exist at all.
        if (!HostDataCallback || !qobject_cast<QApplication*>(QCoreApplication::instance()))
            return 0;
        // The windows name the fonts they were designed with; the desktop has its own.
        installFontSubstitutions();
        ToolWindow* window = nullptr;
        switch (function) {
            case 11:
                window = &openWindow(mainWindow);
                break;
            case 12: {
                // An explorer that exists takes the new instrument and is shown again.
                if (!explorerWindow) {
                    explorerWindow = std::make_unique<CTestZBDlg>();
                    explorerWindow->setEvaluationWindowOpener(
                        [] { CentreWindow(&openWindow(mainWindow)); });
                }
                explorerWindow->setInstrument(market, code, name);
                window = &openWindow(explorerWindow);
                break;
            }
            case 13:
                readBlockList(userDir, blockList);
                window = &openWindow(extDataWindow);
                break;
            default:
                return 0;
        }
        CentreWindow(window);
        return 1;
    });
}

std::int32_t KvtEval_Data(std::int32_t kind, std::int32_t id, void* buffer, void*, void*,
                          std::uint32_t* size) {
    return guarded("KvtEval_Data", 0, [&] { return queryAccountData(kind, id, size, buffer); });
}

void KvtEval_Uninit() {
    guarded("KvtEval_Uninit", 0, [] {
        // The windows go first, while the scheme record, the engine and the callbacks still exist
        // for their destructors to use. Clearing the data callback afterwards also makes a later
        // KvtEval_Func return 0.
        mainWindow.reset();
        explorerWindow.reset();
        extDataWindow.reset();
        schemeRecord.reset();
        evalEngine.reset();
        HostDataCallback = nullptr;
        if (prompterInstalled) {
            installPrompter(hostPrompterBefore);
            hostPrompterBefore.reset();
            // Lets a later registration install the prompter again.
            prompterInstalled = false;
        }
        return 0;
    });
}
