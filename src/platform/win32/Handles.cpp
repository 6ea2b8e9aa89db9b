// CFileSystem over Win32: what every concern uses: the NT open below a folder's handle (the
// way openat works on POSIX), what an open handle is, times and attributes.

#include <cstdio>

#include "platform/FileSystemShared.h"
#include "platform/win32/PlatformFs.h"

namespace kelvaro {
namespace {

constexpr std::int64_t kEpochAsFileTime = 116444736000000000;  // 1970-01-01 in 100 ns since 1601

}  // namespace

CFileTime TimeOf(const LARGE_INTEGER& time) {
    const std::int64_t nSince1970 = time.QuadPart - kEpochAsFileTime;
    // Division truncates toward zero, so an instant before 1970 leaves a negative remainder. One
    // tick before the epoch gives 0 and -1, which the borrow below turns into second -1 and
    // 999999900 ns, keeping the nanoseconds in 0 to 999999900.
    std::int64_t nSec = nSince1970 / 10000000;
    std::int64_t nRest = nSince1970 % 10000000;
    if (nRest < 0) {
        --nSec;
        nRest += 10000000;
    }
    return {nSec, nRest * 100};
}

LARGE_INTEGER FileTimeOf(const CFileTime& time) {
    LARGE_INTEGER value;
    // Inverse of TimeOf; anything finer than 100 ns is dropped.
    value.QuadPart = time.nSec * 10000000 + time.nNsec / 100 + kEpochAsFileTime;
    return value;
}

DWORD OpenIn(HANDLE hFolder, const std::wstring& strName, ACCESS_MASK nAccess, ULONG nShare, ULONG nDisposition,
             ULONG nOptions, ULONG nAttributes, HANDLE& hOut) {
    // Set before any return, so a caller's CHandle holds nothing to close after a failure.
    hOut = INVALID_HANDLE_VALUE;
    // Checked before the byte length is narrowed to USHORT below: 255 units make 510 bytes. An
    // empty name passes and opens hFolder itself, which EnumerateFolder relies on.
    if (strName.size() > kMaxNameLength) {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    UNICODE_STRING name;
    name.Buffer = const_cast<PWSTR>(strName.c_str());
    name.Length = static_cast<USHORT>(strName.size() * sizeof(wchar_t));
    name.MaximumLength = name.Length;
    OBJECT_ATTRIBUTES attributes;
    // Case-insensitive like every Win32 call: IMG_0001.JPG is found as img_0001.jpg.
    InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, hFolder, nullptr);
    IO_STATUS_BLOCK status{};
    HANDLE h = nullptr;
    // FILE_SYNCHRONOUS_IO_NONALERT requires SYNCHRONIZE access, so both are added here whatever
    // the caller asks for.
    const NTSTATUS nStatus = ::NtCreateFile(&h, nAccess | SYNCHRONIZE, &attributes, &status, nullptr, nAttributes,
                                            nShare, nDisposition, nOptions | FILE_SYNCHRONOUS_IO_NONALERT, nullptr, 0);
    if (nStatus < 0) {
        return ::RtlNtStatusToDosError(nStatus);
    }
    hOut = h;
    return 0;
}

bool QueryHandle(HANDLE h, CFileId& id, DWORD& nAttributes) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info)) {
        return false;
    }
    id.nDev = info.dwVolumeSerialNumber;
    // Widened before the shift, since shifting a 32-bit value by 32 is undefined. High 1 and low 5
    // give 0x100000005, the form ListFolder takes from the directory query.
    id.nIno = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    nAttributes = info.dwFileAttributes;
    return true;
}

bool IsLink(DWORD nAttributes, DWORD nReparseTag) {
    // The attribute goes first: for an entry that is no reparse point, EnumerateFolder passes an
    // EA size as the tag.
    return (nAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(nReparseTag);
}

EFileKind KindOf(HANDLE h, DWORD nAttributes) {
    // Tested before the handle's type, because a folder's handle also reports FILE_TYPE_DISK.
    if ((nAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return EFileKind::Folder;
    }
    switch (::GetFileType(h)) {
        case FILE_TYPE_DISK:
            return (nAttributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EFileKind::CharDevice : EFileKind::Regular;
        case FILE_TYPE_PIPE:
            return EFileKind::Fifo;
        case FILE_TYPE_CHAR:
            return EFileKind::CharDevice;
        default:
            return EFileKind::Other;
    }
}

bool SetBasicInfo(HANDLE h, const LARGE_INTEGER* pAccess, const LARGE_INTEGER* pWrite, DWORD nAttributes) {
    FILE_BASIC_INFO info{};  // zero: left as it is
    if (pAccess != nullptr) {
        info.LastAccessTime = *pAccess;
    }
    if (pWrite != nullptr) {
        info.LastWriteTime = *pWrite;
    }
    // A nonzero value replaces the whole attribute set rather than adding to it.
    info.FileAttributes = nAttributes;
    return ::SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

std::wstring TempName(const wchar_t* pszKind, unsigned nSeq) {
    static const std::wstring s_strPrefix = Widen(kTempPrefix);
    static const std::wstring s_strSuffix = Widen(kTempSuffix);
    wchar_t szMiddle[64];
    // Both numbers are in hex: process 4660 with nSeq 10 and "probe-" gives "probe-1234-a".
    std::swprintf(szMiddle, 64, L"%ls%lx-%x", pszKind, ::GetCurrentProcessId(), nSeq);
    return s_strPrefix + szMiddle + s_strSuffix;
}

}  // namespace kelvaro
