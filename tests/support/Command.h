#pragma once

#include <string>
#include <vector>

namespace kelvaro::test {

struct CCommandResult {
    int nExit = -1;  // exit status, or 128 + signal
    std::string strOut;
    std::string strErr;
};

// Runs a program with the arguments, no standard input, and collects what it prints. With
// bUnprivileged it runs as the user "nobody" (root ignores permission bits), through setpriv.
CCommandResult RunCommand(const std::vector<std::string>& args, bool bUnprivileged = false);

// Whether RunCommand(..., true) can work here: we are root and setpriv exists.
bool CanDropPrivileges();

}  // namespace kelvaro::test
