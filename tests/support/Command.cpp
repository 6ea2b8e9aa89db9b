/*
 * Starts a program with fork and execv and gathers its stdout and stderr through two pipes, both
 * read in one poll loop until each has ended. Only then is the program waited for and its status
 * turned into one number. The callback runs inside that loop, so output stays unread until it
 * returns.
 */
#include "support/Command.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace kelvaro::test {

bool CanDropPrivileges() {
    return ::geteuid() == 0 && ::access("/usr/bin/setpriv", X_OK) == 0;
}

CCommandResult RunCommand(const std::vector<std::string>& args, bool bUnprivileged,
                          const FOnFirstErrorLine& onFirstErrorLine) {
    // execv searches no PATH, so the first argument has to be a path. argv points into these
    // strings: the vector must not change once the pointers are taken.
    std::vector<std::string> all;
    if (bUnprivileged) {
        all = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& str : all) {
        argv.push_back(str.data());
    }
    argv.push_back(nullptr);

    int aOut[2];
    int aErr[2];
    if (::pipe2(aOut, O_CLOEXEC) != 0 || ::pipe2(aErr, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int nNull = ::open("/dev/null", O_RDONLY);
        ::dup2(nNull, 0);
        ::dup2(aOut[1], 1);
        ::dup2(aErr[1], 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(aOut[1]);
    ::close(aErr[1]);
    CCommandResult result;
    struct pollfd aPoll[2] = {{aOut[0], POLLIN, 0}, {aErr[0], POLLIN, 0}};
    std::string* aTarget[2] = {&result.strOut, &result.strErr};
    int nOpen = 2;
    bool bCalled = false;
    // Polling both pipes keeps the program from blocking on a full one while the other is read.
    while (nOpen > 0) {
        if (::poll(aPoll, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up also sets revents; read then returns what is left, and 0 at the end.
            if (aPoll[i].fd >= 0 && aPoll[i].revents != 0) {
                char aBuffer[65536];
                const ssize_t n = ::read(aPoll[i].fd, aBuffer, sizeof aBuffer);
                if (n > 0) {
                    aTarget[i]->append(aBuffer, static_cast<size_t>(n));
                    if (i == 1 && onFirstErrorLine && !bCalled && result.strErr.find('\n') != std::string::npos) {
                        // Copies are handed out, so that a stream the callback closed is told from
                        // one that had already ended, and nOpen drops once for each.
                        int aMine[2] = {aPoll[0].fd, aPoll[1].fd};
                        onFirstErrorLine(pid, aMine[0], aMine[1]);
                        for (int j = 0; j < 2; ++j) {
                            if (aMine[j] < 0 && aPoll[j].fd >= 0) {
                                aPoll[j].fd = -1;  // closed by the callback
                                --nOpen;
                            }
                        }
                        bCalled = true;
                    }
                } else if (n == 0 || errno != EINTR) {
                    ::close(aPoll[i].fd);
                    aPoll[i].fd = -1;
                    --nOpen;
                }
            }
        }
    }
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    // Exit status 3 gives 3, death by SIGKILL (9) gives 137, and a failed execv gives 127.
    result.nExit = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : 128 + WTERMSIG(nStatus);
    return result;
}

}  // namespace kelvaro::test
