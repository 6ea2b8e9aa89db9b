// kelvaro-sort: the sort run without a window, for scripts, headless machines and measurements.

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/TerminalHost.h"
#include "datetaken/MetadataReader.h"
#include "engine/SortEngine.h"
#include "front/CollisionChoice.h"
#include "front/FolderLayout.h"
#ifdef _WIN32
#include "datetaken/win32/ReaderCall.h"
#include "platform/win32/Utf16.h"
#endif

namespace {

constexpr int kExitCopied = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// An option and its text in the usage, its text from column 16 on: beside the option when that
// is short, else on the next line.
std::string OptionText(const std::string& strOption, const std::string& strText) {
    constexpr std::size_t kTextColumn = 15;
    std::string strLines = "  " + strOption;
    if (strLines.size() + 2 <= kTextColumn) {
        strLines.resize(kTextColumn, ' ');
    } else {
        strLines += "\n" + std::string(kTextColumn, ' ');
    }
    for (const char c : strText) {
        strLines += c == '\n' ? "\n" + std::string(kTextColumn, ' ') : std::string(1, c);
    }
    return strLines + "\n";
}

// The usage, with the collision choices of every front end: the default first. Written the way
// help2man reads it (the synopsis on the first line, each option's text beside it or on the lines
// below it), since the manual page is made from it.
std::string UsageText() {
    const std::int32_t nDefault = kelvaro::CRunState().m_nCollision;
    std::string strChoices;
    for (const kelvaro::CCollisionChoice& choice : kelvaro::kCollisionChoices) {
        if (choice.nIndex == nDefault) {
            strChoices = OptionText(choice.pszFlag, std::string(choice.pszUsage) + " (default)") + strChoices;
        } else {
            strChoices += OptionText(choice.pszFlag, choice.pszUsage);
        }
    }
    std::string strLayouts;
    for (const kelvaro::CFolderLayout& layout : kelvaro::kFolderLayouts) {
        strLayouts += (strLayouts.empty() ? "" : ", ") + kelvaro::ShownName(layout);
    }
    // A build that cannot read photo and video metadata refuses --date=taken: its usage does not offer it.
    const bool bDateTaken = kelvaro::CSortEngine::SortsByDateTaken();
    return "Usage: kelvaro-sort [OPTION]... INPUT OUTPUT\n"
           "Copies every file below INPUT into folders of OUTPUT named after the local date of the\n"
           "file's last write (YYYY-MM-DD). Sources are only read. A photo's companions (its\n"
           ".xmp, .aae, .thm, .pp3 or .dop sidecar, its RAW or JPEG twin, a Live Photo's movie) go\n"
           "where it goes, under the same number.\n"
           "\n" +
           strChoices +
           "  --progress   show progress on stderr even when it is not a terminal, a line a second\n"
           "  --quiet      print nothing but the failures (no log, no progress)\n"
           "  --date=modified\n"
           "               date folders by each file's last write (default)\n" +
           (bDateTaken ? OptionText("--date=taken",
                                    "photos and videos by the date they were taken, as their metadata says,\n"
                                    "else by a date in their name (IMG_20211231_235959.jpg); other files,\n"
                                    "and those without such a date, by their last write")
                       : "") +
           "  --layout=LAYOUT\n"
           "               the date folders: " +
           strLayouts +
           "\n"
           "               (default " +
           kelvaro::ShownName(kelvaro::kFolderLayouts[0]) + ")\n" +
           OptionText("--media-only",
                      "copy only photos, videos and their companions; leave out every other\n"
                      "file and the clutter of cards and NAS boxes (Thumbs.db, .DS_Store, @eaDir)") +
           "  --jobs N     copy up to N files at once (1 to 64); by default up to 8 while files\n"
           "               take long (a share, a card), one after the other while they are quick;\n"
           "               the names, the log and the counts are those of one file after the other\n"
           "  --dry-run, -n\n"
           "               write nothing: print what a run would do (how many files, how much, which\n"
           "               dates, new and numbered names, what is already there, what would fail,\n"
           "               whether it fits); exit status 0 when every file could be copied\n"
           "  --verbose    with --dry-run, also one line per file: SOURCE, TARGET (below INPUT and\n"
           "               OUTPUT), new, numbered, over, identical, in-place or left-out (no\n"
           "               TARGET), and what dated it: metadata, file name or last write (none for\n"
           "               left-out); tab separated\n"
#ifdef _WIN32
           "               (tabs and line ends in a name written as \\t and \\n)\n"
#else
           "               (tabs, line ends and backslashes in a name written as \\t, \\n, \\\\)\n"
#endif
           "  --help       show this text\n"
           "  --version    show the version\n"
           "\n"
           "Prints the run's log to stdout, and progress to stderr while it is a terminal.\n"
#ifdef _WIN32
           "Ctrl-C, or closing the console, stops after the current group of files (within a\n"
           "large file, which is then not copied).\n"
#else
           "Ctrl-C (and SIGTERM, SIGHUP) stops after the current group of files (within a\n"
           "large file, which is then not copied).\n"
#endif
           "Exit status: 0 every file copied, 1 a file failed, the run was stopped or its log\n"
           "could not be written, 2 usage error, missing or unreadable input folder, or unusable\n"
           "output folder. With --dry-run: 0 every file could be copied and the copies fit, 1 not.\n";
}

#ifdef _WIN32
// Set once the run has ended and its log is written.
HANDLE g_hRunEnded = nullptr;

// Console events arrive on a thread of their own: the flag stops the run at its next poll
// point. Ctrl-C and Ctrl-Break leave the process to end the run. A closed console, a log-off or
// a shutdown end the process as soon as this returns (or after some seconds): it waits for the
// run to stop first, so no copy is cut off halfway and its temporary file is removed.
BOOL WINAPI OnConsoleControl(DWORD nEvent) {
    kelvaro::CTerminalHost::s_bInterrupted = 1;
    if (nEvent == CTRL_CLOSE_EVENT || nEvent == CTRL_LOGOFF_EVENT || nEvent == CTRL_SHUTDOWN_EVENT) {
        if (g_hRunEnded != nullptr) {
            ::WaitForSingleObject(g_hRunEnded, 4000);
        }
    }
    return TRUE;
}
#else
// SIGINT (Ctrl-C), SIGTERM and SIGHUP (a closed terminal) all stop the run like the Stop
// button: the run ends at its next poll point and prints its log.
extern "C" void OnInterrupt(int /*nSignal*/) {
    kelvaro::CTerminalHost::s_bInterrupted = 1;
}

// A descriptor of 0, 1 or 2 that the caller closed would be taken by the first folder or file
// opened, and progress or the log written into it: each gets /dev/null first.
void OpenClosedStandardDescriptors() {
    for (int nFd = 0; nFd <= 2; ++nFd) {
        if (::fcntl(nFd, F_GETFD) < 0 && errno == EBADF) {
            const int nNull = ::open("/dev/null", nFd == 0 ? O_RDONLY : O_WRONLY);
            if (nNull < 0) {
                ::_exit(kExitUsage);  // nothing can be run safely
            }
            if (nNull != nFd) {
                ::dup2(nNull, nFd);
                ::close(nNull);
            }
        }
    }
}
#endif

// A path of a plan line: tabs, line ends and backslashes escaped, so that every line is one
// SOURCE, a tab and one TARGET (on Windows the backslash is the separator and stays).
std::string PlanPath(const std::string& strPath) {
    std::string strOut;
    for (const char c : strPath) {
        if (c == '\t') {
            strOut += "\\t";
        } else if (c == '\n') {
            strOut += "\\n";
        } else if (c == '\r') {
            strOut += "\\r";
#ifndef _WIN32
        } else if (c == '\\') {
            strOut += "\\\\";
#endif
        } else {
            strOut += c;
        }
    }
    return strOut;
}

// SOURCE, TARGET, what the run would do there and what dated the file, tab separated.
std::string PlanLine(const kelvaro::CPlacement& placement) {
    // In the order of EPlacement, and of EDateSource.
    static const char* const s_kinds[] = {"new", "numbered", "over", "identical", "in-place", "left-out"};
    static const char* const s_sources[] = {"metadata", "file name", "last write"};
    const char* pszKind = s_kinds[static_cast<std::size_t>(placement.kind)];
    // A file left out was never dated.
    const char* pszSource =
        placement.kind == kelvaro::EPlacement::LeftOut ? "" : s_sources[static_cast<std::size_t>(placement.dateSource)];
    return PlanPath(placement.strSource) + "\t" + PlanPath(placement.strTarget) + "\t" + pszKind + "\t" + pszSource +
           "\n";
}

enum class EValue { NotThis, Missing, Given };

// Whether args[i] is the option strName, written "--name VALUE" (i then moves past the value) or
// "--name=VALUE", and whether its value was given.
EValue OptionValue(const std::vector<std::string>& args, std::size_t& i, const std::string& strName,
                   std::string& strValue) {
    if (args[i] == strName) {
        if (i + 1 >= args.size()) {
            return EValue::Missing;
        }
        strValue = args[++i];
        return EValue::Given;
    }
    if (args[i].rfind(strName + "=", 0) == 0) {
        strValue = args[i].substr(strName.size() + 1);
        return EValue::Given;
    }
    return EValue::NotThis;
}

int Usage(const char* pszProblem) {
    std::fprintf(stderr, "kelvaro-sort: %s\n%s", pszProblem, UsageText().c_str());
    return kExitUsage;
}

int Run(const std::vector<std::string>& args) {
    std::int32_t nCollision = kelvaro::CRunState().m_nCollision;
    bool bForceProgress = false;
    bool bQuiet = false;
    bool bDateTaken = false;
    bool bDryRun = false;
    bool bVerbose = false;
    int nJobs = 0;  // the default
    std::int32_t nLayout = kelvaro::CRunState().m_nLayout;
    bool bMediaOnly = false;
    std::vector<std::string> operands;
    bool bOptions = true;
    std::string strValue;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& strArg = args[i];
        if (bOptions && strArg == "--") {
            bOptions = false;
        } else if (bOptions && strArg == "--help") {
            std::fputs(UsageText().c_str(), stdout);
            return kExitCopied;
        } else if (bOptions && strArg == "--version") {
            std::printf("kelvaro-sort %s\n", KELVARO_VERSION);
            return kExitCopied;
        } else if (const kelvaro::CCollisionChoice* pChoice = bOptions ? kelvaro::FindCollisionFlag(strArg) : nullptr) {
            nCollision = pChoice->nIndex;
        } else if (const EValue jobs = bOptions ? OptionValue(args, i, "--jobs", strValue) : EValue::NotThis;
                   jobs != EValue::NotThis) {
            if (jobs == EValue::Missing) {
                return Usage("--jobs needs a number");
            }
            char* pszEnd = nullptr;
            errno = 0;
            const long nValue = std::strtol(strValue.c_str(), &pszEnd, 10);
            if (strValue.empty() || *pszEnd != '\0' || errno != 0 || nValue < 1 || nValue > kelvaro::kMostJobs) {
                return Usage(
                    ("--jobs takes a number from 1 to " + std::to_string(kelvaro::kMostJobs) + ", not " + strValue)
                        .c_str());
            }
            nJobs = static_cast<int>(nValue);
        } else if (const EValue layout = bOptions ? OptionValue(args, i, "--layout", strValue) : EValue::NotThis;
                   layout != EValue::NotThis) {
            if (layout == EValue::Missing) {
                return Usage("--layout needs a layout");
            }
            const kelvaro::CFolderLayout* pLayout = kelvaro::FindFolderLayout(strValue);
            if (pLayout == nullptr) {
                return Usage(("unknown layout " + strValue).c_str());
            }
            nLayout = pLayout->nIndex;
        } else if (bOptions && strArg == "--media-only") {
            bMediaOnly = true;
        } else if (bOptions && strArg == "--progress") {
            bForceProgress = true;
        } else if (bOptions && strArg == "--quiet") {
            bQuiet = true;
        } else if (bOptions && (strArg == "--dry-run" || strArg == "-n")) {
            bDryRun = true;
        } else if (bOptions && strArg == "--verbose") {
            bVerbose = true;
        } else if (bOptions && (strArg == "--date=modified" || strArg == "--date=taken")) {
            bDateTaken = strArg == "--date=taken";
            if (bDateTaken && !kelvaro::CSortEngine::SortsByDateTaken()) {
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
    if (bVerbose && !bDryRun) {
        return Usage("--verbose goes with --dry-run");
    }
    if (bVerbose && bQuiet) {
        return Usage("--verbose and --quiet exclude each other");
    }
#ifdef _WIN32
    g_hRunEnded = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    const bool bTerminal = kelvaro::CTerminalHost::EnableTerminal();
#else
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int nSignal : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(nSignal, &action, nullptr);
    }
    // A reader that went away (head, a closed terminal) makes a write fail, which ends the run
    // cleanly, rather than killing the process halfway.
    action.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &action, nullptr);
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
    host.RunState().m_nJobs = nJobs;
    host.RunState().m_nLayout = nLayout;
    host.RunState().m_bMediaOnly = bMediaOnly;
    if (bVerbose) {
        host.KeepPlacements();
    }
    kelvaro::CSortEngine engine(host);
    if (bDryRun) {
        engine.Preview();
    } else {
        engine.Sort();
    }
    host.EndProgress();
    for (const kelvaro::CPlacement& placement : host.Placements()) {
        const std::string strLine = PlanLine(placement);
        std::fwrite(strLine.data(), 1, strLine.size(), stdout);
    }

    const kelvaro::CRunSummary& summary = engine.Summary();
    // Quiet: only what went wrong (the failures, or the one line of a run that could not start).
    // A preview whose copies would not fit says so in quiet mode too: it is why it fails.
    const bool bWouldNotFit = summary.bPreview && summary.nFree >= 0 && summary.nBytesToCopy > summary.nFree;
    std::vector<std::string> quietLines = summary.failures;
    if (bWouldNotFit && !host.Log().Lines().empty()) {
        quietLines.push_back(host.Log().Lines().back());
    }
    const std::vector<std::string>& lines =
        !bQuiet ? host.Log().Lines() : (summary.bStarted ? quietLines : host.Log().Lines());
    for (const std::string& strLine : lines) {
        std::fwrite(strLine.data(), 1, strLine.size(), stdout);
        std::fputc('\n', stdout);
    }
    const bool bLogWritten = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!bLogWritten) {
        std::fprintf(stderr, "kelvaro-sort: cannot write the log: %s\n", std::strerror(errno));
    }
#ifdef _WIN32
    ::SetEvent(g_hRunEnded);
#endif
    if (!bLogWritten || host.WriteFailed()) {
        return kExitFailed;
    }
    if (!summary.bStarted || summary.bInputUnreadable) {
        return kExitUsage;
    }
    // A preview that finds files it could not copy, or copies that would not fit, is a failure.
    return (summary.nFailed > 0 || summary.bStopped || summary.bNotFlushed || bWouldNotFit) ? kExitFailed : kExitCopied;
}

}  // namespace

#ifdef _WIN32
// Arguments come in as UTF-16 and go to the engine as UTF-8; the log goes out as UTF-8.
int wmain(int argc, wchar_t** argv) {
    // Started again as this program's metadata reader: nothing else of it runs.
    if (kelvaro::IsMetadataReaderCall(argc, argv)) {
        return kelvaro::RunMetadataReader();
    }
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
    // Started again as this program's metadata reader: nothing else of it runs.
    if (kelvaro::IsMetadataReaderCall(argc, argv)) {
        return kelvaro::RunMetadataReader();
    }
    OpenClosedStandardDescriptors();
    return Run(std::vector<std::string>(argv, argv + argc));
}
#endif
