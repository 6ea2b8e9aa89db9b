// CFileSystem over Win32: a finished copy gets its name by a rename through its own handle,
// without replacing (refused in any letter case) or over a target.

#include <cstring>
#include <vector>

#include "platform/win32/PlatformFs.h"

namespace kelvaro {

std::error_code CPlatformFs::Rename(CFileSystem& /*fs*/, CTempFile& temp, const std::string& strName, bool bReplace) {
    CTempNative& native = temp.m_native;
    if (auto ec = CFileSystem::CheckName(strName)) {
        return ec;
    }
    const std::wstring strWide = Widen(strName);
    if (strWide.size() > kMaxNameLength) {
        return std::make_error_code(std::errc::filename_too_long);
    }
    // Renamed through its own handle, into the folder by handle: no path is looked up again.
    // Without replacing, a name taken in any letter case is refused by the file system itself.
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFORMATION) + strWide.size() * sizeof(wchar_t));
    auto* pInfo = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    pInfo->ReplaceIfExists = bReplace ? TRUE : FALSE;
    pInfo->RootDirectory = AsHandle(native.hFolder);
    pInfo->FileNameLength = static_cast<ULONG>(strWide.size() * sizeof(wchar_t));
    std::memcpy(pInfo->FileName, strWide.data(), pInfo->FileNameLength);
    const auto rename = [&] {
        IO_STATUS_BLOCK status{};
        const NTSTATUS nStatus = ::NtSetInformationFile(AsHandle(native.h), &status, pInfo,
                                                        static_cast<ULONG>(buffer.size()), FileRenameInformation);
        return nStatus < 0 ? ::RtlNtStatusToDosError(nStatus) : DWORD{0};
    };
    DWORD nError = rename();
    if (nError == ERROR_ACCESS_DENIED && bReplace) {
        // Windows refuses to replace a read-only file, such as the copy of a read-only source
        // an earlier run made. "Overwrite" means copying over it: the mark goes first, and
        // comes back if the file cannot be replaced after all.
        CHandle hTarget;
        DWORD nAttributes = 0;
        CFileId id;
        if (OpenIn(AsHandle(native.hFolder), strWide, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES, kShareAll,
                   FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, 0, *hTarget.Put()) == 0 &&
            QueryHandle(hTarget.Get(), id, nAttributes) && (nAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
            const DWORD nWritable = nAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
            if (SetBasicInfo(hTarget.Get(), nullptr, nullptr, nWritable != 0 ? nWritable : FILE_ATTRIBUTE_NORMAL)) {
                hTarget.Close();
                nError = rename();
                if (nError != 0 &&
                    OpenIn(AsHandle(native.hFolder), strWide, FILE_WRITE_ATTRIBUTES, kShareAll, FILE_OPEN,
                           FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, 0, *hTarget.Put()) == 0) {
                    SetBasicInfo(hTarget.Get(), nullptr, nullptr, nAttributes);
                }
            }
        }
    }
    if (nError != 0) {
        return Win32Error(nError);
    }
    // Published: the copy's own attributes replace the hidden mark. A copy left writable
    // where its source was read-only loses nothing, so this step cannot fail the copy.
    SetBasicInfo(AsHandle(native.h), nullptr, nullptr,
                 native.nAttributes != 0 ? native.nAttributes : FILE_ATTRIBUTE_NORMAL);
    ::CloseHandle(AsHandle(native.h));
    native.h = kNoHandle;
    return {};
}

std::error_code CFileSystem::PublishNew(CTempFile& temp, const std::string& strName) {
    return CPlatformFs::Rename(*this, temp, strName, false);
}

std::error_code CFileSystem::PublishOver(CTempFile& temp, const std::string& strName) {
    return CPlatformFs::Rename(*this, temp, strName, true);
}

}  // namespace kelvaro
