/*
 * Tells whether a program was started as a metadata reader: exactly one argument besides the
 * program's name, equal in full to kMetadataReaderArgument.
 */
#include "datetaken/win32/ReaderCall.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

#include "datetaken/MetadataReader.h"

namespace kelvaro {

bool IsMetadataReaderCall(const wchar_t* pszArguments) {
    const std::string_view argument = kMetadataReaderArgument;
    // The lengths must match first, as std::equal below reads argument.size() characters without
    // looking for a terminator.
    if (pszArguments == nullptr || std::wcslen(pszArguments) != argument.size()) {
        return false;
    }
    return std::equal(argument.begin(), argument.end(), pszArguments,
                      [](char c, wchar_t w) { return static_cast<wchar_t>(c) == w; });
}

bool IsMetadataReaderCall(int argc, wchar_t** argv) {
    return argc == 2 && IsMetadataReaderCall(argv[1]);
}

}  // namespace kelvaro
