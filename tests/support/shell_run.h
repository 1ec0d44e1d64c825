#pragma once
// Runs a shell command line from a test and reads what it prints on standard output.

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace kvt::test {

struct ShellRun {
    int status = -1;  // the exit status; −1 when the command did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error, where the caller collected it
};

inline ShellRun runShell(const std::string& command) {
    ShellRun r;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return r;
    char buf[65536];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int status = pclose(p);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

}  // namespace kvt::test
