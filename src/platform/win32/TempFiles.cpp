// CFileSystem over Win32: temporary copies, hidden and held open without sharing by their
// writer, and the removal of the leftovers of a writer that is gone.

#include <cwchar>

#include "platform/FileSystemShared.h"
#include "platform/win32/PlatformFs.h"

namespace kelvaro {

CTempFile::~CTempFile() {
    Discard();
}

void CTempFile::Discard() noexcept {
    if (m_native.h >= 0) {
        // Marked for deletion through our own handle: whatever name it has now goes with it.
        FILE_DISPOSITION_INFO disposition{TRUE};
        ::SetFileInformationByHandle(AsHandle(m_native.h), FileDispositionInfo, &disposition, sizeof disposition);
        ::CloseHandle(AsHandle(m_native.h));
        m_native.h = kNoHandle;
    }
}

void CFileSystem::RemoveStaleTemps(const CFolder& folder) {
    const HANDLE hFolder = AsHandle(folder.m_native.h);
    static const std::wstring s_strPrefix = Widen(kTempPrefix);
    static const std::wstring s_strSuffix = Widen(kTempSuffix);
    EnumerateFolder(hFolder, [&](const std::wstring& strName, DWORD nAttributes, DWORD /*nReparseTag*/) {
        // Only names of our exact form: prefix, hexadecimal process and sequence, suffix.
        unsigned long nProcess = 0;
        unsigned nSeq = 0;
        wchar_t szRest[8] = {};
        if (strName.compare(0, s_strPrefix.size(), s_strPrefix) != 0 ||
            std::swscanf(strName.c_str() + s_strPrefix.size(), L"%lx-%x%7ls", &nProcess, &nSeq, szRest) != 3 ||
            s_strSuffix != szRest || (nAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
            return true;
        }
        // A writer holds its copy open with no sharing until it is published or removed: a
        // file we can open alone has none.
        CHandle h;
        if (OpenIn(hFolder, strName, DELETE, 0, FILE_OPEN, FILE_NON_DIRECTORY_FILE | FILE_OPEN_REPARSE_POINT, 0,
                   *h.Put()) == 0) {
            FILE_DISPOSITION_INFO disposition{TRUE};
            ::SetFileInformationByHandle(h.Get(), FileDispositionInfo, &disposition, sizeof disposition);
        }
        return true;
    });
}

}  // namespace kelvaro
