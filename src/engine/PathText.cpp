/*
 * Makes paths and names fit to show as text, and cuts a path down to its folder. QuotePath and
 * DisplayName walk their input alike: Utf8Length measures the character at the current byte, and
 * either that whole sequence is copied or a single byte is replaced and the walk resumes right
 * after it. No state is kept between calls.
 */
#include "engine/PathText.h"

#include <cstdio>

#include "platform/PathSyntax.h"

namespace kelvaro {
namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when there is none.
size_t Utf8Length(std::string_view text, size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    size_t n = 0;
    unsigned nMin = 0;
    unsigned nCode = 0;
    if (c < 0x80) {
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        // C0 and C1 are left out as lead bytes: they could only encode values below 0x80, which
        // take one byte.
        n = 2, nMin = 0x80, nCode = c & 0x1Fu;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3, nMin = 0x800, nCode = c & 0x0Fu;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4, nMin = 0x10000, nCode = c & 0x07u;
    } else {
        return 0;
    }
    if (i + n > text.size()) {
        return 0;
    }
    for (size_t k = 1; k < n; ++k) {
        const auto cc = static_cast<unsigned char>(text[i + k]);
        if ((cc & 0xC0) != 0x80) {
            return 0;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        nCode = (nCode << 6) | (cc & 0x3Fu);
    }
    // Refuses overlong forms (E0 80 AF gives 0x2F, below 0x800), surrogates and values past
    // U+10FFFF.
    if (nCode < nMin || nCode > 0x10FFFF || (nCode >= 0xD800 && nCode <= 0xDFFF)) {
        return 0;
    }
    return n;
}

}  // namespace

std::string QuotePath(std::string_view path) {
    std::string strOut;
    strOut.reserve(path.size() + 2);
    strOut += '\'';
    for (size_t i = 0; i < path.size();) {
        const auto c = static_cast<unsigned char>(path[i]);
        const size_t n = Utf8Length(path, i);
        if (c == '\n') {
            strOut += "\\n";
        } else if (c == '\t') {
            strOut += "\\t";
        } else if (c == '\'' || (c == '\\' && !IsPathSeparator('\\'))) {
            strOut += '\\';
            strOut += static_cast<char>(c);
        } else if (n == 0 || c < 0x20 || c == 0x7F) {
            // An escape takes five bytes with its terminator; c is unsigned, so FF prints as two
            // digits.
            char szEscape[8];
            std::snprintf(szEscape, sizeof szEscape, "\\x%02X", c);
            strOut += szEscape;
        } else {
            strOut.append(path, i, n);
            i += n;
            continue;
        }
        ++i;
    }
    strOut += '\'';
    return strOut;
}

std::string DisplayName(std::string_view name) {
    std::string strOut;
    strOut.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const auto c = static_cast<unsigned char>(name[i]);
        const size_t n = Utf8Length(name, i);
        if (n == 0 || c < 0x20 || c == 0x7F) {
            // One mark per bad byte: a cut-off E2 82 gives two.
            strOut += "\xEF\xBF\xBD";
            ++i;
        } else {
            strOut.append(name, i, n);
            i += n;
        }
    }
    return strOut;
}

std::string FolderOf(const std::string& strPath) {
    const std::string strWithSeparator = strPath.substr(0, FileNameStart(strPath));
    const std::string strTrimmed = TrimTrailingSeparators(strWithSeparator);
    // "/" and C:\ are folders only with their separator: "" and C: name something else.
    if (strTrimmed.empty() || strTrimmed.back() == ':') {
        // A bare name also ends here, with both strings empty.
        return strWithSeparator;
    }
    return strTrimmed;
}

char WrittenSeparator() {
    return kPathSeparator;
}

bool EndsFolderName(char c) {
    return IsPathSeparator(c);
}

}  // namespace kelvaro
