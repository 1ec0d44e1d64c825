#pragma once
// The data loader's messages in Chinese for the terminal's messages panel. The loader words
// them in English (the command line prints them so); the panel shows each known phrase in
// Chinese and keeps the file names, lines, codes and numbers as they stand.

#include <string>

namespace kvt::hostapp {

std::string chineseLoadMessage(const std::string& text);

}  // namespace kvt::hostapp
