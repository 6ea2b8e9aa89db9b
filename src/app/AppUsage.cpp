#include "app/AppUsage.h"

#include <cstdio>
#include <cstring>

#include "engine/SortEngine.h"
#include "front/HelpText.h"

namespace kelvaro {
namespace {

constexpr std::size_t kColumns = 79;

// One line of text wrapped at kColumns, at spaces.
std::string WrapLine(const std::string& strLine) {
    std::string strOut;
    std::string strCurrent;
    std::size_t nStart = 0;
    while (nStart < strLine.size()) {
        std::size_t nEnd = strLine.find(' ', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strLine.size();
        }
        const std::string strWord = strLine.substr(nStart, nEnd - nStart);
        if (!strCurrent.empty() && strCurrent.size() + 1 + strWord.size() > kColumns) {
            strOut += strCurrent + "\n";
            strCurrent.clear();
        } else if (!strCurrent.empty()) {
            strCurrent += ' ';
        }
        strCurrent += strWord;
        nStart = nEnd + 1;
    }
    return strOut + strCurrent + "\n";
}

// Each line of the text a paragraph of its own, wrapped, flush left and a blank line apart: the
// manual page keeps them so (help2man joins lines that follow each other, and reads an indented
// line as an option's text).
std::string Paragraphs(const std::string& strText) {
    std::string strOut;
    std::size_t nStart = 0;
    while (nStart < strText.size()) {
        std::size_t nEnd = strText.find('\n', nStart);
        if (nEnd == std::string::npos) {
            nEnd = strText.size();
        }
        if (nEnd > nStart) {
            // Piece by piece: "..." + a temporary sets off a false -Wrestrict in g++ 12 at -O3.
            strOut.append(strOut.empty() ? "" : "\n").append(WrapLine(strText.substr(nStart, nEnd - nStart)));
        }
        nStart = nEnd + 1;
    }
    return strOut;
}

}  // namespace

std::string AppUsageText() {
    std::string strText =
        "Usage: kelvaro [--help | --version]\n"
        "Opens the dialog \"Sort into DATE folders\". kelvaro-sort does the same without a window.\n"
        "\n";
    strText.append(Paragraphs(HelpText(CSortEngine::SortsByDateTaken(), "")))
        .append(
            "\n"
            "  --help       show this text\n"
            "  --version    show the version\n");
    return strText;
}

bool AnswerUsageCall(int argc, char** argv, int& nStatus) {
    if (argc != 2) {
        return false;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(AppUsageText().c_str(), stdout);
    } else if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("kelvaro %s\n", KELVARO_VERSION);
    } else {
        return false;
    }
    nStatus = std::fflush(stdout) == 0 ? 0 : 1;
    return true;
}

}  // namespace kelvaro
