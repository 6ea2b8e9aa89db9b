/*
 * Converts text between UTF-8 and UTF-16, makes absolute long-form paths, and turns Win32 error
 * numbers into error codes. The conversions ask the system for the output size, then fill a string
 * of that size. LongPath builds on Widen, and the error category's message text comes back through
 * Narrow. LastWin32Error reads the thread's last error, so call it straight after the failed call,
 * before another API call can overwrite it.
 */
#include "platform/win32/Utf16.h"

#include <windows.h>

#include <cerrno>
#include <vector>

namespace kelvaro {

std::wstring Widen(const std::string& strText) {
    // The system call rejects a zero input length, so empty text is answered here.
    if (strText.empty()) {
        return {};
    }
    const int nIn = static_cast<int>(strText.size());
    // With an explicit length no terminator is counted: "é", two bytes, gives nOut = 1.
    const int nOut = ::MultiByteToWideChar(CP_UTF8, 0, strText.data(), nIn, nullptr, 0);
    std::wstring strOut(static_cast<std::size_t>(nOut), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, strText.data(), nIn, strOut.data(), nOut);
    return strOut;
}

std::string Narrow(const wchar_t* pszText, std::size_t nLength) {
    if (nLength == 0) {
        return {};
    }
    const int nIn = static_cast<int>(nLength);
    const int nOut = ::WideCharToMultiByte(CP_UTF8, 0, pszText, nIn, nullptr, 0, nullptr, nullptr);
    std::string strOut(static_cast<std::size_t>(nOut), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, pszText, nIn, strOut.data(), nOut, nullptr, nullptr);
    return strOut;
}

std::string Narrow(const std::wstring& strText) {
    return Narrow(strText.data(), strText.size());
}

std::wstring LongPath(const std::string& strPath) {
    std::wstring strWide = Widen(strPath);
    if (strWide.empty()) {
        return {};
    }
    if (strWide.rfind(L"\\\\?\\", 0) == 0) {
        return strWide;  // already in the long form: taken as it is, like the system does
    }
    // "C:" alone would mean the current folder of drive C; a trimmed "C:\" is its root.
    if (strWide.size() == 2 && strWide[1] == L':') {
        strWide += L'\\';
    }
    // This first call returns the size with the terminator, the second the length without it:
    // "C:\w\a\b" gives 9, then 8.
    const DWORD nNeeded = ::GetFullPathNameW(strWide.c_str(), 0, nullptr, nullptr);
    if (nNeeded == 0) {
        return {};
    }
    std::wstring strFull(nNeeded, L'\0');
    const DWORD nLength = ::GetFullPathNameW(strWide.c_str(), nNeeded, strFull.data(), nullptr);
    // The current folder belongs to the whole process and may change between the calls; a result
    // that no longer fits is given up, not cut.
    if (nLength == 0 || nLength >= nNeeded) {
        return {};
    }
    strFull.resize(nLength);
    // Must come before the UNC test below, since device paths start with two backslashes too:
    // "NUL" can come back as "\\.\NUL".
    if (strFull.rfind(L"\\\\.\\", 0) == 0 || strFull.rfind(L"\\\\?\\", 0) == 0) {
        return strFull;  // a device path: the long form does not apply
    }
    if (strFull.rfind(L"\\\\", 0) == 0) {
        // substr(2) drops the two leading backslashes, which the UNC prefix stands in for.
        return L"\\\\?\\UNC\\" + strFull.substr(2);
    }
    return L"\\\\?\\" + strFull;
}

const std::error_category& Win32Category() {
    class CCategory : public std::error_category {
    public:
        const char* name() const noexcept override { return "win32"; }
        std::string message(int nValue) const override {
            wchar_t* pszText = nullptr;
            const DWORD nLength = ::FormatMessageW(
                FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                static_cast<DWORD>(nValue), 0, reinterpret_cast<wchar_t*>(&pszText), 0, nullptr);
            std::string strText = nLength == 0 ? std::string() : Narrow(pszText, nLength);
            // FormatMessageW allocated this buffer, so it is freed here once Narrow has copied the
            // text.
            if (pszText != nullptr) {
                ::LocalFree(pszText);
            }
            // A log line goes on after the reason: no line break, no closing full stop.
            while (!strText.empty() && (strText.back() == '\n' || strText.back() == '\r' || strText.back() == ' ' ||
                                        strText.back() == '.')) {
                strText.pop_back();
            }
            if (strText.empty()) {
                strText = "Windows error " + std::to_string(static_cast<unsigned long>(nValue));
            }
            return strText;
        }
    };
    // Error categories compare by address, so every code must refer to this one object.
    static const CCategory s_category;
    return s_category;
}

std::error_code Win32Error(unsigned long nError) {
    switch (nError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
            return std::make_error_code(std::errc::no_such_file_or_directory);
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return std::make_error_code(std::errc::file_exists);
        case ERROR_DIRECTORY:
            return std::make_error_code(std::errc::not_a_directory);
        case ERROR_FILENAME_EXCED_RANGE:
            return std::make_error_code(std::errc::filename_too_long);
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return std::make_error_code(std::errc::no_space_on_device);
        case ERROR_WRITE_PROTECT:
            return std::make_error_code(std::errc::read_only_file_system);
        default:
            // The number is kept as it is: ERROR_ACCESS_DENIED stays 5 in this category and does
            // not equal std::errc::permission_denied by value. Zero also lands here and still
            // tests as no error.
            return {static_cast<int>(nError), Win32Category()};
    }
}

std::error_code LastWin32Error() {
    return Win32Error(::GetLastError());
}

}  // namespace kelvaro
