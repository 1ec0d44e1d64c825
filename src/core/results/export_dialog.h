#pragma once
// Exporting a list through the save dialog: the dialog proposes a name made from the local
// time (with the window's title first, for the signal window), asks before it overwrites a
// file, and the chosen file receives the list's export text.

#include <string>

#include "core/platform/clock.h"
#include "core/platform/prompter.h"
#include "core/results/export_file.h"

namespace kvt {

// The save dialog of an export: title "保存文件", filter "(*.xls)|*.xls||", suffix "xls",
// the default name of the time (and title).
FileRequest exportFileRequest(const LocalTime& t, const std::string& title = "");

// Asks for the file (owner: the window the dialog belongs to) and writes the list there. False
// when the user cancelled or the file could not be created; neither shows a message.
bool exportWithDialog(void* owner, const ListTexts& list, const std::string& title = "");

}  // namespace kvt
