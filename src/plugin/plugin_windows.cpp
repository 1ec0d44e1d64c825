/*
 * Defines the window owners where the window classes are complete, as unique_ptr needs to destroy
 * them.
 */
#include "plugin/plugin_windows.h"

#include "ui/explorer/test_zb_dlg.h"
#include "ui/extdata/exdata_mng.h"
#include "ui/setup/backtor_sys.h"

namespace kvt {

std::unique_ptr<CBacktorSys> mainWindow;
std::unique_ptr<CTestZBDlg> explorerWindow;
std::unique_ptr<CExdataMng> extDataWindow;

}  // namespace kvt
