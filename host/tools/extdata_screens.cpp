/*
 * Puts three definitions into a temporary user directory, then shows the manager, two properties
 * dialogs and the progress window, handing each to the caller's grab function. The global userDir
 * points at that directory meanwhile, so the directory is prepared and the catalogue written
 * before the manager window is built. The progress window reads globals that are set by hand.
 */
#include "host/tools/extdata_screens.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <string>

#include "core/extdata/block_list.h"
#include "core/extdata/ext_catalogue.h"
#include "core/extdata/ext_refresh.h"
#include "core/platform/files.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"
#include "core/state/global_state.h"
#include "host/data/user_directory.h"
#include "ui/extdata/exdata_mng.h"
#include "ui/extdata/exdata_progress.h"
#include "ui/extdata/exdata_set.h"

namespace kvt {
namespace {

// The formula name is copied because the lookup takes a mutable buffer. If the library does not
// know it, the formula number, short name and parameters stay as newExtDataDef left them.
ExtDataDef definitionOf(int number, const char* name, const char* formula, int line) {
    ExtDataDef d = newExtDataDef(number, 0);
    setFieldText(d.name, gbk(name));
    std::string shortName = formula;
    if (tag_INDEXINFO* info = calcInterface->GetIndexInfo(0, shortName.data())) {
        d.formulaNumber = info->number;
        setFieldText(d.shortName, fieldText(info->shortName));
        d.paramCount = info->paramCount;
        for (int k = 0; k < info->paramCount; ++k) d.params[k] = paramSlot(*info, k, 4);
    }
    d.outputLine = static_cast<std::int16_t>(line);
    d.rangeStart = d.rangeEnd = 0;
    return d;
}

}  // namespace

void grabExtDataWindows(const hostdata::MarketData& data, const ScreenGrab& grab) {
    QTemporaryDir user;
    // Leaves before a global is touched, so nothing is grabbed and nothing needs restoring.
    if (!user.isValid() || !calcInterface) return;
    const std::string previous = userDir;
    userDir = user.path().toStdString() + "/";
    hostdata::ensureUserDirectory(userDir, data);
    readBlockList(userDir, blockList);
    {
        ExtCatalogue cat{};
        // A definition's slot is its number less one: number 5 sits in cat[4], and slots 2 and 3
        // stay zeroed.
        cat[0] = definitionOf(1, "均线", "MA", 0);
        cat[1] = definitionOf(2, "MACD横向排名", "MACD", 2);
        cat[1].ranking = 1;
        cat[1].rankMethod = 5;
        cat[1].universe = 1;
        cat[4] = definitionOf(5, "自选股RSI", "RSI", 0);
        cat[4].universe = 2;
        if (blockList.count > 0)
            setFieldText(cat[4].blockStem, fieldText(blockList.entries[0].stem));
        cat[4].rangeMode = 1;
        cat[4].rangeStart = 20240101;
        cat[4].rangeEnd = 20241231;
        ensureDirectory(extDataFolder(userDir));
        WriteCatalogue(extCataloguePath(userDir), cat);
    }
    {
        CExdataMng w;
        w.setBatchWatch(waitForExtBatch);
        refreshOne(w.manager(), 0);
        // Filled after the refresh, so the list is built from the state that left.
        w.FillList(0);
        w.show();
        grab(w, "extdata-manager");

        CExdataSet set(w.manager().catalogue[1], 2, calcInterface, w.manager().periods, blockList,
                       &w);
        set.show();
        grab(set, "extdata-properties");
        CExdataSet block(w.manager().catalogue[4], 5, calcInterface, w.manager().periods, blockList,
                         &w);
        block.show();
        grab(block, "extdata-properties-block");
    }
    {
        // No batch runs here; these values imitate one, and the fraction agrees with the text:
        // 21/56 = 0.375.
        extStopFlag.store(0);
        extBatchLabel.set(gbk("3路并行 1-5"));
        extProgressText.set(gbk("正在计算(21/56) 模拟股份21"));
        extProgressFraction.store(0.375f);
        CExdataProgress progress;
        progress.SetMode(ProgressMode::ExtendedData);
        progress.show();
        progress.onTick();
        grab(progress, "extdata-progress");
        progress.done(0);
        extBatchLabel.set("");
        extProgressText.set("");
        extProgressFraction.store(0);
    }
    // Restored once the windows above are destroyed.
    userDir = previous;
}

}  // namespace kvt
