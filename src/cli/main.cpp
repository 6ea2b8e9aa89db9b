// kelvaro-sort: the sort run without a window, for scripts, headless machines and measurements.

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/TerminalHost.h"
#include "engine/SortEngine.h"
#include "platform/DateTakenReader.h"
#include "platform/FileSystem.h"

namespace {

constexpr int kExitCopied = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: kelvaro-sort [--overwrite | --rename | --skip-identical] [--date=modified | --date=taken]\n"
    "                    INPUT OUTPUT\n"
    "Copies every file below INPUT into folders of OUTPUT named after the local date of the\n"
    "file's last write (YYYY-MM-DD). Sources are only read.\n"
    "\n"
    "  --rename     a taken name gets the first free numbered name, IMG_0001_0001.JPG (default)\n"
    "  --overwrite  a taken name is copied over\n"
    "  --skip-identical\n"
    "               a taken name that holds the same bytes means the file is already there\n"
    "               (nothing is copied); otherwise the first free numbered name, as --rename\n"
    "  --date=modified\n"
    "               date folders by each file's last write (default)\n"
    "  --date=taken photos and videos by the date they were taken, as their metadata says;\n"
    "               other files, and those without such a date, by their last write\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Prints the run's log to stdout. Ctrl-C stops after the current group of files.\n"
    "Exit status: 0 every file copied, 1 a file failed or the run was stopped,\n"
    "2 usage error, missing input folder or unusable output folder.\n";

extern "C" void OnInterrupt(int /*nSignal*/) {
    kelvaro::CTerminalHost::s_bInterrupted = 1;
}

int Usage(const char* pszProblem) {
    std::fprintf(stderr, "kelvaro-sort: %s\n%s", pszProblem, kUsage);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    int nCollision = kelvaro::kCollisionAutoRename;
    bool bDateTaken = false;
    std::vector<std::string> operands;
    bool bOptions = true;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        if (bOptions && strArg == "--") {
            bOptions = false;
        } else if (bOptions && strArg == "--help") {
            std::fputs(kUsage, stdout);
            return kExitCopied;
        } else if (bOptions && strArg == "--version") {
            std::printf("kelvaro-sort %s\n", KELVARO_VERSION);
            return kExitCopied;
        } else if (bOptions && strArg == "--overwrite") {
            nCollision = kelvaro::kCollisionOverwrite;
        } else if (bOptions && strArg == "--rename") {
            nCollision = kelvaro::kCollisionAutoRename;
        } else if (bOptions && strArg == "--skip-identical") {
            nCollision = kelvaro::kCollisionSkipIdentical;
        } else if (bOptions && (strArg == "--date=modified" || strArg == "--date=taken")) {
            bDateTaken = strArg == "--date=taken";
            if (bDateTaken && !kelvaro::DateTakenAvailable()) {
                return Usage("--date=taken is not available: this build cannot read photo and video metadata");
            }
        } else if (bOptions && strArg.size() > 1 && strArg[0] == '-') {
            return Usage(("unknown option " + strArg).c_str());
        } else {
            operands.push_back(strArg);
        }
    }
    if (operands.size() != 2) {
        return Usage("expected an INPUT and an OUTPUT folder");
    }

    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    kelvaro::CTerminalHost host(::isatty(STDERR_FILENO) != 0);
    host.RunState().m_strInput = operands[0];
    host.RunState().m_strOutput = operands[1];
    host.RunState().m_nCollision = nCollision;
    host.RunState().m_bDateTaken = bDateTaken;
    kelvaro::CFileSystem fs;
    kelvaro::CSortEngine engine(host, fs);
    engine.OnProcess();
    host.EndProgress();

    for (const std::string& strLine : host.Log().Lines()) {
        std::fwrite(strLine.data(), 1, strLine.size(), stdout);
        std::fputc('\n', stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "kelvaro-sort: cannot write the log: %s\n", std::strerror(errno));
        return kExitFailed;
    }
    const kelvaro::CRunSummary& summary = engine.Summary();
    if (!summary.bStarted) {
        return kExitUsage;
    }
    return (summary.nFailed > 0 || summary.bStopped) ? kExitFailed : kExitCopied;
}
