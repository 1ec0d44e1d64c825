#pragma once
// Scheme files: a scheme record byte for byte, with no header. The file is recognised by its
// content only, so reading checks plausibility before a record is used.

#include <string>
#include <string_view>
#include <vector>

#include "core/scheme/scheme_record.h"

namespace kvt {

// The block a scheme file holds: period and price-adjust mode of the condition panel, the
// settings bytes 4 to 164 of the pages, the instruments; every other byte zero.
SchemeRecord schemeFileBlock(std::uint16_t period, std::uint16_t priceAdjust,
                             const SchemeHead& pages,
                             const std::vector<InstrumentRef>& instruments);

// Writes the block as the file's content in one piece. An existing file is replaced whole only
// once the block is on the disk; when that fails it is left as it was (errno tells why).
bool writeSchemeFile(std::string_view gbkPath, const SchemeRecord& block);

struct SchemeRead {
    SchemeRecord record;       // the file's bytes (at least 239), or the default record
    long long fileLength = 0;  // bytes read from the file
    bool opened = false;       // false: the file could not be opened; record is the default
};

// The file's bytes as a record; every text ends inside its field.
SchemeRead readSchemeFile(std::string_view gbkPath);

// A read block may be loaded into the pages: its head is valid and the file held all the
// instruments it counts (a default record counts as complete).
bool isSchemeLoadable(const SchemeRead& read);

// Messages (GBK).
const std::string& schemeSavedText();         // saved
const std::string& schemeCreateFailedText();  // the file could not be created
const std::string& badSchemeFileText();       // the file is not a scheme

}  // namespace kvt
