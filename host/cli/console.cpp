/*
 * Handles what a command-line program exchanges with its user: messages, checked arguments,
 * yes-or-no questions and Ctrl-C. Messages and questions go to stderr, which keeps stdout for the
 * program's results. The argument readers return only valid values; bad input goes to consoleFail,
 * which ends the process with status 2. An interrupt merely sets a flag, so a program calls
 * catchConsoleInterrupt first and then polls consoleInterrupted.
 */
#include "host/cli/console.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "core/platform/gbk.h"
#include "core/scheme/scheme_rules.h"

namespace kvt::hostapp {
namespace {

// This type is one a signal handler may write portably. Nothing here sets the flag back, so it
// stays set after the first interrupt.
volatile std::sig_atomic_t interrupted = 0;
void onInterrupt(int) {
    interrupted = 1;
}

}  // namespace

void consoleSay(const char* program, const std::string& line) {
    // Flushed first so that earlier results appear before the message when both streams go to one
    // terminal.
    std::fflush(stdout);
    std::string text = std::string(program) + ": " + line + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
}

void consoleFail(const char* program, const std::string& message) {
    consoleSay(program, message);
    std::exit(2);
}

std::string consoleGbk(const char* program, const std::string& utf8, const char* what) {
    TextConversion c = utf8ToGbk(utf8);
    if (!c.ok) consoleFail(program, std::string(what) + " '" + utf8 + "' cannot be written in GBK");
    return c.text;
}

int consoleInteger(const char* program, const std::string& text, const std::string& option, int lo,
                   int hi) {
    char* end = nullptr;
    // strtol sets errno only on overflow and does not clear it, so an old ERANGE would reject a
    // good number.
    errno = 0;
    long v = std::strtol(text.c_str(), &end, 10);
    // An empty text needs its own test, because strtol then stops at the terminator just as after
    // a good number. For "12x" it stops at the x.
    if (text.empty() || *end || errno == ERANGE || v < lo || v > hi)
        consoleFail(program, option + " takes a whole number from " + std::to_string(lo) + " to " +
                                 std::to_string(hi) + ", not '" + text + "'");
    return static_cast<int>(v);
}

int consoleDate(const char* program, const std::string& text, const std::string& option) {
    std::string digits = text;
    bool dashed = text.size() == 10 && text[4] == '-' && text[7] == '-';
    // 2024-03-05 becomes 20240305.
    if (dashed) digits = text.substr(0, 4) + text.substr(5, 2) + text.substr(8, 2);
    bool shaped = digits.size() == 8 && std::all_of(digits.begin(), digits.end(), ::isdigit);
    if (!shaped)
        consoleFail(program, option + " takes a date YYYY-MM-DD or YYYYMMDD, not '" + text + "'");
    // Eight digits are at most 99999999, which fits an int, so stoi cannot throw.
    int d = std::stoi(digits);
    if (d < 19000101 || d > 21001231 || !isCalendarDate(d))
        consoleFail(program, option +
                                 " takes a day of the calendar from 1900-01-01 to 2100-12-31, "
                                 "and " +
                                 text + " is none");
    return d;
}

Button ConsolePrompter::message(void*, const std::string&, const std::string& text,
                                unsigned flags) {
    std::string shown = gbkToUtf8Lossy(text);
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", shown.c_str());
    unsigned buttons = flags & mb::buttonMask;
    if (buttons == mb::ok) return Button::Ok;
    if (m_yes) {
        std::fprintf(stderr, "(--yes)\n");
        return buttons == mb::okCancel ? Button::Ok : Button::Yes;
    }
    std::fprintf(stderr, "[y/N] ");
    std::string answer;
    // End of input counts as an empty answer and so as a refusal.
    if (!std::getline(std::cin, answer)) answer.clear();
    bool ok = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
    if (buttons == mb::okCancel) return ok ? Button::Ok : Button::Cancel;
    return ok ? Button::Yes : Button::No;
}

std::optional<std::string> ConsolePrompter::chooseFile(void*, const FileRequest&) {
    // No file is ever chosen on the console.
    return std::nullopt;
}

void catchConsoleInterrupt(ConsoleSecondInterrupt second) {
    if (second == ConsoleSecondInterrupt::IsCaughtToo) {
        std::signal(SIGINT, onInterrupt);
        return;
    }
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    // The first SIGINT restores the default action, so a second one ends a process that does not
    // react to the flag.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
}

bool consoleInterrupted() {
    return interrupted != 0;
}

}  // namespace kvt::hostapp
