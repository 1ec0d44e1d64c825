/*
 * Turns typed text into a ranked list of instrument indices and gives market numbers their display
 * names. wizardMatches compares the upper-cased text with an instrument's code, then with the
 * initials nameInitials draws from its GBK name, then with any part of either, and joins the three
 * groups. No state is kept between calls. The results are indices into the MarketData passed in,
 * so they hold only as long as that table keeps its order.
 */
#include "host/app/instrument_wizard.h"

#include <algorithm>
#include <cctype>

#include "core/platform/gbk.h"
#include "host/data/host_server.h"

namespace kvt::hostapp {
namespace {

// The common characters of GBK are ordered by their reading: each letter's first code.
struct InitialStart {
    unsigned code;
    char letter;
};
// The rows must stay in ascending code order, because the scan in nameInitials keeps the last
// start that is not above the code. I, U and V have no row, so no Chinese character yields them.
constexpr InitialStart initialStarts[] = {
    {0xB0A1, 'A'}, {0xB0C5, 'B'}, {0xB2C1, 'C'}, {0xB4EE, 'D'}, {0xB6EA, 'E'}, {0xB7A2, 'F'},
    {0xB8C1, 'G'}, {0xB9FE, 'H'}, {0xBBF7, 'J'}, {0xBFA6, 'K'}, {0xC0AC, 'L'}, {0xC2E8, 'M'},
    {0xC4C3, 'N'}, {0xC5B6, 'O'}, {0xC5BE, 'P'}, {0xC6DA, 'Q'}, {0xC8BB, 'R'}, {0xC8F6, 'S'},
    {0xCBFA, 'T'}, {0xCDDA, 'W'}, {0xCEF4, 'X'}, {0xD1B9, 'Y'}, {0xD4D1, 'Z'},
};
constexpr unsigned commonEnd = 0xD7FA;  // past the last common character

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::string nameInitials(const std::string& gbkName) {
    std::string out;
    for (std::size_t i = 0; i < gbkName.size(); ++i) {
        auto c = static_cast<unsigned char>(gbkName[i]);
        if (c < 0x80) {
            if (std::isalnum(c)) out += static_cast<char>(std::toupper(c));
            continue;
        }
        // A lead byte at the very end has no second byte and is dropped.
        if (!isGbkLeadByte(c) || i + 1 >= gbkName.size()) continue;
        // The ++i takes the second byte as well, so it is not read again as a character of its
        // own. The bytes C4 A3 give 0xC4A3, which lies between 0xC2E8 and 0xC4C3 and so yields M.
        unsigned code = c << 8 | static_cast<unsigned char>(gbkName[++i]);
        if (code < initialStarts[0].code || code >= commonEnd) continue;
        char letter = 'A';
        for (const InitialStart& s : initialStarts)
            if (code >= s.code) letter = s.letter;
        out += letter;
    }
    return out;
}

std::vector<int> wizardMatches(const hostdata::MarketData& data, const std::string& typed) {
    std::vector<int> out;
    std::string key = upper(typed);
    // Every code starts with the empty string, so without this return an empty key would list the
    // whole table.
    if (key.empty()) return out;
    std::vector<int> byCode, byInitials, byPart;
    for (int i = 0; i < data.size(); ++i) {
        const hostdata::Instrument& ins = data.at(i);
        std::string code = upper(ins.code);
        // The else-if chain puts an instrument into the first group it fits, which keeps it from
        // being listed twice.
        if (startsWith(code, key)) {
            byCode.push_back(i);
        } else if (startsWith(nameInitials(ins.name), key)) {
            byInitials.push_back(i);
        } else if (code.find(key) != std::string::npos ||
                   upper(gbkToUtf8Lossy(ins.name)).find(key) != std::string::npos) {
            byPart.push_back(i);
        }
    }
    // Codes in code order, as a terminal's wizard lists them; a code in two markets by market.
    std::stable_sort(byCode.begin(), byCode.end(), [&](int a, int b) {
        return data.at(a).code != data.at(b).code ? data.at(a).code < data.at(b).code
                                                  : data.at(a).market < data.at(b).market;
    });
    for (const auto* group : {&byCode, &byInitials, &byPart})
        out.insert(out.end(), group->begin(), group->end());
    return out;
}

std::string marketNameUtf8(int m) {
    switch (m) {
        case hostdata::market::shenzhen:
            return "深圳";
        case hostdata::market::shanghai:
            return "上海";
        case hostdata::market::beijing:
            return "北京";
        case hostdata::market::futures:
            return "期货";
        case hostdata::market::hongKong:
            return "香港";
        case hostdata::market::us:
            return "美国";
        default:
            return std::to_string(m);
    }
}

}  // namespace kvt::hostapp
