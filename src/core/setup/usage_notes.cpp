/*
 * Builds the title and body of a formula's usage notes from its record, treating null and empty
 * notes alike.
 */
#include "core/setup/usage_notes.h"

#include "core/platform/fixed_text.h"
#include "core/platform/gbk.h"

namespace kvt {

std::string usageNotesTitle(const tag_INDEXINFO& info) {
    return "[" + std::string(fieldText(info.shortName)) + gbk("]指标用法");
}

std::string usageNotesText(const tag_INDEXINFO& info) {
    if (!info.usageNotes || !*info.usageNotes) return gbk("无用法注释");
    return std::string("\r\n") + info.usageNotes;
}

}  // namespace kvt
