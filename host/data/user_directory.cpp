/*
 * Fills a user directory on first use and writes its block list. ensureUserDirectory makes the
 * folders, then user.ini and the block list where each is missing. It picks the blocks' members
 * from the instrument table and hands them to writeBlocks, which puts one record per block in
 * blocknew.cfg and the members in a text file per block.
 */
#include "host/data/user_directory.h"

#include <filesystem>
#include <fstream>

#include "core/contract/host_records.h"
#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt::hostdata {

std::string blockLine(int market, const std::string& code) {
    // Two-digit markets need the separator: 31 and 00700 run together would give 3100700, which
    // reads as market 3.
    return market >= 0 && market <= 9 ? std::to_string(market) + code
                                      : std::to_string(market) + "#" + code;
}

bool writeBlocks(const std::string& userDir, const std::vector<Block>& blocks) {
    namespace fs = std::filesystem;
    fs::path dir = fs::path(userDir) / "blocknew";
    std::error_code ec;
    fs::create_directories(dir, ec);
    std::ofstream cfg(dir / "blocknew.cfg", std::ios::binary);
    if (!cfg) return false;
    for (const Block& b : blocks) {
        // Zeroed first, because the whole record goes to disk as raw bytes.
        BlockEntry e{};
        setFieldText(e.name, b.name);
        setFieldText(e.stem, b.stem);
        cfg.write(reinterpret_cast<const char*>(&e), sizeof e);
        std::ofstream blk(dir / (b.stem + ".blk"), std::ios::binary);
        for (const auto& [market, code] : b.instruments) blk << blockLine(market, code) << "\r\n";
    }
    return static_cast<bool>(cfg);
}

bool ensureUserDirectory(const std::string& userDir, const MarketData& data) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const char* sub : {"backtor", "extdata", "blocknew"})
        fs::create_directories(fs::path(userDir) / sub, ec);
    // The error code of the creation calls is not read; the folder being there decides, so one
    // that already existed counts as success.
    if (!fs::is_directory(fs::path(userDir) / "blocknew")) return false;
    if (!fs::exists(fs::path(userDir) / "user.ini")) {
        std::ofstream ini(fs::path(userDir) / "user.ini", std::ios::binary);
        ini << "[Other]\r\nStartMultiNo=201\r\n";
    }
    // An existing list is left alone, so the user's own blocks survive later starts.
    if (fs::exists(fs::path(userDir) / "blocknew" / "blocknew.cfg")) return true;
    Block shanghai{gbk("沪市样本"), "SHSAMPLE", {}};
    Block shenzhen{gbk("深市样本"), "SZSAMPLE", {}};
    Block mine{gbk("自选股"), "ZXG", {}};
    for (int i = 0; i < data.size(); ++i) {
        const Instrument& ins = data.at(i);
        if (ins.kind != InstrumentKind::Stock) continue;
        if (ins.market == 1) shanghai.instruments.emplace_back(ins.market, ins.code);
        if (ins.market == 0) shenzhen.instruments.emplace_back(ins.market, ins.code);
        if (mine.instruments.size() < 5 && (ins.market == 0 || ins.market == 1))
            mine.instruments.emplace_back(ins.market, ins.code);
    }
    // With five stocks already taken, one Hong Kong stock fits; with only three, up to three do.
    for (int i = 0; i < data.size(); ++i)
        if (data.at(i).kind == InstrumentKind::HkStock && mine.instruments.size() < 6)
            mine.instruments.emplace_back(data.at(i).market, data.at(i).code);
    return writeBlocks(userDir, {mine, shanghai, shenzhen});
}

}  // namespace kvt::hostdata
