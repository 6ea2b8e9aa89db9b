#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvaro::test {

struct CCommandResult {
    int nExit = -1;  // exit status, or 128 + signal
    std::string strOut;
    std::string strErr;
};

// Once the program has written its first line to stderr: its process id and our ends of its
// stdout and stderr. It may signal the program, or close one of the two (and set it to -1).
using FOnFirstErrorLine = std::function<void(pid_t pid, int& nOut, int& nErr)>;

// Runs a program with the arguments, no standard input, and collects what it prints. With
// bUnprivileged it runs as the user "nobody" (root ignores permission bits), through setpriv.
CCommandResult RunCommand(const std::vector<std::string>& args, bool bUnprivileged = false,
                          const FOnFirstErrorLine& onFirstErrorLine = {});

// Whether RunCommand(..., true) can work here: we are root and setpriv exists.
bool CanDropPrivileges();

}  // namespace kelvaro::test
