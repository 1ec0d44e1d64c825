#pragma once
// How the command-line programs (kvt-backtest, kvt-formula, kvt-extdata) talk on the terminal:
// their messages on standard error, the questions the core asks through the prompter, Ctrl-C,
// and the option values more than one of them reads. A mistake in the command ends the process
// with exit status 2.

#include <optional>
#include <string>

#include "core/platform/prompter.h"

namespace kvt::hostapp {

// Writes "PROGRAM: LINE\n" to standard error in one piece once standard output is flushed, so
// that a log of both streams never holds half a line of either.
void consoleSay(const char* program, const std::string& line);

// consoleSay, then exit status 2: a mistake in the command.
[[noreturn]] void consoleFail(const char* program, const std::string& message);

// utf8 in GBK; a text GBK cannot hold fails as "WHAT 'TEXT' cannot be written in GBK".
std::string consoleGbk(const char* program, const std::string& utf8, const char* what);

// "OPTION takes a whole number from LO to HI, not 'TEXT'" unless text is one.
int consoleInteger(const char* program, const std::string& text, const std::string& option, int lo,
                   int hi);

// YYYY-MM-DD or YYYYMMDD, a day of the calendar from 1900-01-01 to 2100-12-31, as yyyymmdd.
int consoleDate(const char* program, const std::string& text, const std::string& option);

// Asks on the terminal (a message on standard error, "[y/N] " and a line of standard input), or
// answers yes (ok) to every question from --yes. Files are never chosen.
class ConsolePrompter : public Prompter {
public:
    explicit ConsolePrompter(bool yes) : m_yes(yes) {}
    Button message(void* parent, const std::string& caption, const std::string& text,
                   unsigned flags) override;
    std::optional<std::string> chooseFile(void* parent, const FileRequest& request) override;

private:
    bool m_yes;
};

// What a second Ctrl-C does once the first has been caught.
enum class ConsoleSecondInterrupt {
    EndsProcess,  // the handler resets itself: the second one ends the process at once
    IsCaughtToo,  // every one is caught, and system calls resume
};

// Catches Ctrl-C from now on; consoleInterrupted() tells whether one came.
void catchConsoleInterrupt(ConsoleSecondInterrupt second);
bool consoleInterrupted();

}  // namespace kvt::hostapp
