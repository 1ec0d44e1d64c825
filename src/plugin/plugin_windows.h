#pragma once
// The three tool windows, owned by the plug-in from their first opening until unload.

#include <memory>

namespace kvt {

class CBacktorSys;
class CTestZBDlg;
class CExdataMng;

extern std::unique_ptr<CBacktorSys> mainWindow;
extern std::unique_ptr<CTestZBDlg> explorerWindow;
extern std::unique_ptr<CExdataMng> extDataWindow;

}  // namespace kvt
