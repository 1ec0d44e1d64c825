// A formula catalogue of any bytes: the input, cut into files at each line "%%%", is written
// into a fresh temporary directory (every second file one folder down, every third without the
// .toml extension) and loaded. A load must end with formulas and messages; every formula it
// gives is computed over a few bars with its default parameters.

#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/contract/calc_interface.h"
#include "core/platform/gbk.h"
#include "host/calc/formula_library.h"

using namespace kvt;

namespace {

std::vector<std::string> cut(const std::string& input) {
    std::vector<std::string> files;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = input.find("\n%%%\n", from);
        files.push_back(
            input.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos || files.size() == 8) break;
        from = at + 5;
    }
    return files;
}

// A directory of its own for one input, removed with everything in it.
class Scratch {
public:
    Scratch() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "kvt-catalogue-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        m_path = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace calc;
    Scratch dir;
    std::vector<std::string> files = cut(std::string(reinterpret_cast<const char*>(data), size));
    for (std::size_t k = 0; k < files.size(); ++k) {
        std::filesystem::path where = dir.path();
        if (k % 2 == 1) where /= "sub";
        std::filesystem::create_directories(where);
        where /= std::to_string(k) + (k % 3 == 2 ? ".txt" : ".toml");
        std::ofstream(where, std::ios::binary) << files[k];
    }

    FormulaLibrary library;
    library.load(dir.path().string());
    for (const std::string& e : library.loadErrors())
        if (e.empty()) std::abort();

    std::vector<BarRecord> bars;
    for (int i = 0; i < 24; ++i) {
        BarRecord b{};
        b.stamp = DateStamp::fromDate(20240101 + i);
        b.open = b.high = b.low = b.close = static_cast<float>(10 + (i * 5) % 7);
        b.volume = static_cast<float>(100 * i);
        bars.push_back(b);
    }
    const int n = static_cast<int>(bars.size());
    CCalcBase* calc = library.NewOneCalc(1, 0);
    for (std::uint8_t type = 0; type < 3; ++type) {
        for (int number = 0; number < library.GetIndexNum(type); ++number) {
            tag_INDEXINFO* info = library.GetIndexInfo(type, number);
            if (!info || library.GetIndexInfo(type, info->shortName) == nullptr) std::abort();
            for (std::uint16_t period : {std::uint16_t(4), std::uint16_t(30)}) {
                calc->SetData("", 0, period, bars.data(), n, 0, 0);
                std::vector<float*> lines(maxIndexLines, nullptr);
                for (int k = 0; k < info->lineCount; ++k)
                    lines[static_cast<std::size_t>(k)] = calc->NewLineBuffer(n);
                if (calc->Calc(type, static_cast<std::int16_t>(number), lines.data(), 0, nullptr,
                               0) != 1)
                    std::abort();
                for (float* line : lines) calc->DeleteLineBuffer(line);
            }
        }
    }
    library.DelOneCalc(calc);
    return 0;
}
