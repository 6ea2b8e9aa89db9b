// kelvaro-sort: the sort run without a window, for scripts, headless machines and measurements.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli/TerminalHost.h"
#include "engine/SortEngine.h"
#include "platform/DateTakenReader.h"
#include "platform/FileSystem.h"
#ifdef _WIN32
#include "platform/Utf16.h"
#endif

namespace {

constexpr int kExitCopied = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

const char* const kUsage =
    "Usage: kelvaro-sort [--overwrite | --rename | --skip-identical] [--date=modified | --date=taken]\n"
    "                    [--progress | --quiet] INPUT OUTPUT\n"
    "Copies every file below INPUT into folders of OUTPUT named after the local date of the\n"
    "file's last write (YYYY-MM-DD). Sources are only read.\n"
    "\n"
    "  --rename     a taken name gets the first free numbered name, IMG_0001_0001.JPG (default)\n"
    "  --overwrite  a taken name is copied over\n"
    "  --skip-identical\n"
    "               a taken name that holds the same bytes means the file is already there\n"
    "               (nothing is copied); otherwise the first free numbered name, as --rename\n"
    "  --progress   show progress on stderr even when it is not a terminal, a line a second\n"
    "  --quiet      print nothing but the failures (no log, no progress)\n"
    "  --date=modified\n"
    "               date folders by each file's last write (default)\n"
    "  --date=taken photos and videos by the date they were taken, as their metadata says;\n"
    "               other files, and those without such a date, by their last write\n"
    "  --help       show this text\n"
    "  --version    show the version\n"
    "\n"
    "Prints the run's log to stdout, and progress to stderr while it is a terminal.\n"
    "Ctrl-C stops after the current group of files.\n"
    "Exit status: 0 every file copied, 1 a file failed or the run was stopped,\n"
    "2 usage error, missing input folder or unusable output folder.\n";

#ifdef _WIN32
// Ctrl-C and Ctrl-Break arrive on a thread of their own: only the flag is set here.
BOOL WINAPI OnConsoleControl(DWORD nEvent) {
    if (nEvent == CTRL_C_EVENT || nEvent == CTRL_BREAK_EVENT) {
        kelvaro::CTerminalHost::s_bInterrupted = 1;
        return TRUE;
    }
    return FALSE;
}
#else
extern "C" void OnInterrupt(int /*nSignal*/) {
    kelvaro::CTerminalHost::s_bInterrupted = 1;
}
#endif

int Usage(const char* pszProblem) {
    std::fprintf(stderr, "kelvaro-sort: %s\n%s", pszProblem, kUsage);
    return kExitUsage;
}

int Run(const std::vector<std::string>& args) {
    int nCollision = kelvaro::kCollisionAutoRename;
    bool bForceProgress = false;
    bool bQuiet = false;
    bool bDateTaken = false;
    std::vector<std::string> operands;
    bool bOptions = true;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& strArg = args[i];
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
        } else if (bOptions && strArg == "--progress") {
            bForceProgress = true;
        } else if (bOptions && strArg == "--quiet") {
            bQuiet = true;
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

    if (bQuiet && bForceProgress) {
        return Usage("--progress and --quiet exclude each other");
    }
#ifdef _WIN32
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    const bool bTerminal = kelvaro::CTerminalHost::EnableTerminal();
#else
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    const bool bTerminal = ::isatty(STDERR_FILENO) != 0;
#endif

    const kelvaro::EProgressLine mode = bQuiet           ? kelvaro::EProgressLine::None
                                        : bTerminal      ? kelvaro::EProgressLine::InPlace
                                        : bForceProgress ? kelvaro::EProgressLine::Plain
                                                         : kelvaro::EProgressLine::None;
    kelvaro::CTerminalHost host(mode);
    host.RunState().m_strInput = operands[0];
    host.RunState().m_strOutput = operands[1];
    host.RunState().m_nCollision = nCollision;
    host.RunState().m_bDateTaken = bDateTaken;
    kelvaro::CFileSystem fs;
    kelvaro::CSortEngine engine(host, fs);
    engine.OnProcess();
    host.EndProgress();

    const kelvaro::CRunSummary& summary = engine.Summary();
    // Quiet: only what went wrong (the failures, or the one line of a run that could not start).
    const std::vector<std::string>& lines =
        !bQuiet ? host.Log().Lines() : (summary.bStarted ? summary.failures : host.Log().Lines());
    for (const std::string& strLine : lines) {
        std::fwrite(strLine.data(), 1, strLine.size(), stdout);
        std::fputc('\n', stdout);
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "kelvaro-sort: cannot write the log: %s\n", std::strerror(errno));
        return kExitFailed;
    }
    if (!summary.bStarted) {
        return kExitUsage;
    }
    return (summary.nFailed > 0 || summary.bStopped) ? kExitFailed : kExitCopied;
}

}  // namespace

#ifdef _WIN32
// Arguments come in as UTF-16 and go to the engine as UTF-8; the log goes out as UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) {
        args.push_back(kelvaro::Narrow(argv[i]));
    }
    // The console shows the log's UTF-8 as long as the program runs, and then what it showed before.
    struct CCodePage {
        UINT nBefore = ::GetConsoleOutputCP();
        ~CCodePage() {
            if (nBefore != 0) {
                ::SetConsoleOutputCP(nBefore);
            }
        }
    } codePage;
    ::SetConsoleOutputCP(CP_UTF8);
    // Lines end in "\n" as on Linux, in a pipe or file too: no text-mode translation.
    ::_setmode(::_fileno(stdout), _O_BINARY);
    ::_setmode(::_fileno(stderr), _O_BINARY);
    return Run(args);
}
#else
int main(int argc, char** argv) {
    return Run(std::vector<std::string>(argv, argv + argc));
}
#endif
