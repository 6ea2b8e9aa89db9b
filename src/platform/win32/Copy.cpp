// CFileSystem over Win32: a source's bytes into a temporary file in the target's folder, held
// open without sharing while it is written, flushed before it can be published.

#include "platform/FileSystemShared.h"
#include "platform/win32/PlatformFs.h"

namespace kelvaro {
namespace {

constexpr DWORD kIoBlock = DWORD{1} << 20;

}  // namespace

std::error_code CFileSystem::WriteCopy(CSourceFile& source, const CFolder& folder, CTempFile& temp, CCopyNotes& notes) {
    notes = {};
    temp.Discard();
    const HANDLE hFolder = AsHandle(folder.m_native.h);
    // No sharing: nobody else opens the copy before it is published, and a stale one is told
    // from a live one by whether it can be opened.
    CHandle h;
    for (int nTry = 0;; ++nTry) {
        const DWORD nError =
            OpenIn(hFolder, TempName(L"", CPlatformFs::NextSeq(*this)),
                   FILE_WRITE_DATA | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES | DELETE, 0, FILE_CREATE,
                   FILE_NON_DIRECTORY_FILE | FILE_SEQUENTIAL_ONLY, FILE_ATTRIBUTE_HIDDEN, *h.Put());
        if ((nError == ERROR_ALREADY_EXISTS || nError == ERROR_FILE_EXISTS) && nTry < 100) {
            continue;
        }
        if (nError != 0) {
            return Win32Error(nError);
        }
        break;
    }
    CTempNative& native = temp.m_native;
    native.h = FromHandle(h.Release());
    native.hFolder = folder.m_native.h;
    // The copy takes its source's attributes, as a copy made by the system does; read-only
    // only once it has its name, so a failed copy can still be removed.
    native.nAttributes =
        source.m_native.nAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                       FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);

    std::error_code ec = CPlatformFs::CopyData(*this, source.m_native.h, native.h, source);
    if (!ec) {
        ec = CheckUnchanged(source);
    }
    if (!ec) {
        const LARGE_INTEGER access = FileTimeOf(source.m_atime);
        const LARGE_INTEGER write = FileTimeOf(source.m_mtime);
        DWORD nAttributes = native.nAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
        if (!SetBasicInfo(AsHandle(native.h), &access, &write,
                          nAttributes != 0 ? nAttributes | FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_HIDDEN)) {
            ec = LastWin32Error();
        }
    }
    // On the disk before it gets its name: a copy under a final name is whole even after the
    // power goes, and "Done!" means every copy is on the disk. Without a volume handle (which
    // needs an administrator) there is no one flush for a whole run.
    if (!ec && !::FlushFileBuffers(AsHandle(native.h))) {
        ec = LastWin32Error();
    }
    if (ec) {
        temp.Discard();
    }
    return ec;
}

std::error_code CPlatformFs::CopyData(CFileSystem& fs, std::intptr_t hIn, std::intptr_t hOut,
                                      const CSourceFile& source) {
    std::vector<char>& buffer = fs.m_buffer;
    if (buffer.size() < kIoBlock) {
        buffer.resize(kIoBlock);
    }
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(AsHandle(hIn), start, nullptr, FILE_BEGIN)) {
        return LastWin32Error();
    }
    std::int64_t nDone = 0;
    CCopyPace pace(kIoBlock);
    for (;;) {
        const auto stepStart = CCopyPace::Clock::now();
        DWORD nRead = 0;
        if (!::ReadFile(AsHandle(hIn), buffer.data(), static_cast<DWORD>(pace.Step()), &nRead, nullptr)) {
            return LastWin32Error();
        }
        if (nRead == 0) {
            break;
        }
        nDone += nRead;
        if (nDone > source.m_nSize) {
            return EFsError::ChangedWhileCopied;  // it grew: what we have is not the file we listed
        }
        for (DWORD nWritten = 0; nWritten < nRead;) {
            DWORD nStep = 0;
            if (!::WriteFile(AsHandle(hOut), buffer.data() + nWritten, nRead - nWritten, &nStep, nullptr)) {
                return LastWin32Error();
            }
            nWritten += nStep;
        }
        pace.Took(nRead, CCopyPace::Clock::now() - stepStart);
        if (!fs.ReportProgress(static_cast<std::int64_t>(nRead))) {
            return std::make_error_code(std::errc::operation_canceled);
        }
    }
    if (nDone != source.m_nSize) {
        return EFsError::ChangedWhileCopied;
    }
    return {};
}

}  // namespace kelvaro
