// The algorithms of CFileSystem that are the same on every platform, over the primitives each
// platform provides (posix/, win32/).

#include "platform/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "platform/FileSystemShared.h"

namespace kelvaro {

unsigned NextTempSeq() {
    static std::atomic<unsigned> s_nSeq{0};
    return ++s_nSeq;
}

bool IsOutputFatal(const std::error_code& ec) {
    return IsOutOfRoom(ec) || ec == std::errc::read_only_file_system;
}

bool IsOutOfRoom(const std::error_code& ec) {
    return ec == std::errc::no_space_on_device || ec == QuotaExceeded();
}

bool IsOutOfDescriptors(const std::error_code& ec) {
    return ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system;
}

std::error_code CFileSystem::IsWithin(const CFolder& folder, const CFileId& idAncestor, bool& bWithin) {
    // Until it is proven otherwise, inside: the caller then takes every file there for a source.
    bWithin = true;
    if (folder.Id() == idAncestor) {
        return {};
    }
    if (!MayLieWithin(folder.Id(), idAncestor)) {
        bWithin = false;
        return {};
    }
    // Up parent by parent by handle, to the top. A bound keeps a strange file system from
    // holding us here.
    CFolder at;
    const CFolder* pAt = &folder;
    for (int nLevel = 0; nLevel < 65536; ++nLevel) {
        CFolder up;
        bool bTop = false;
        if (auto ec = OpenUp(*pAt, up, bTop)) {
            return ec;
        }
        if (bTop) {
            bWithin = false;
            return {};
        }
        if (up.Id() == idAncestor) {
            return {};
        }
        at = std::move(up);
        pAt = &at;
    }
    return std::make_error_code(std::errc::too_many_symbolic_link_levels);
}

std::error_code CFileSystem::HasSameContents(CSourceFile& source, const CFolder& folder, const std::string& strName,
                                             bool& bSame) {
    bSame = false;
    // Not through a link, and nothing but a regular file. Whatever cannot be opened (a link, a
    // vanished name, a file we may not read or that another program holds without sharing) is
    // not the same as far as we can know.
    // Only a shortage of descriptors says nothing of the file: the caller may give some back.
    CSourceFile other;
    if (auto ec = OpenToCompare(folder, strName, other)) {
        return IsOutOfDescriptors(ec) ? ec : std::error_code();
    }
    if (other.m_nSize != source.m_nSize) {
        return {};
    }
    m_buffer.resize(std::max(m_buffer.size(), kCompareBlock));
    m_compare.resize(kCompareBlock);
    // At offsets: the source's position must stay where a copy would start.
    for (std::int64_t nPos = 0; nPos < source.m_nSize;) {
        const auto nWant = static_cast<std::size_t>(std::min<std::int64_t>(source.m_nSize - nPos, kCompareBlock));
        std::size_t nA = 0;
        if (auto ec = ReadAt(source, m_buffer.data(), nWant, nPos, nA)) {
            return ec;
        }
        if (nA == 0) {
            return EFsError::ChangedWhileCopied;  // the source ended before its size
        }
        // The other side in full for that many bytes: a short read is not a difference, an
        // unreadable one is one.
        for (std::size_t nB = 0; nB < nA;) {
            std::size_t n = 0;
            if (ReadAt(other, m_compare.data() + nB, nA - nB, nPos + static_cast<std::int64_t>(nB), n) || n == 0) {
                return {};  // unreadable, or shorter than its size said a moment ago: not the same
            }
            nB += n;
        }
        if (std::memcmp(m_buffer.data(), m_compare.data(), nA) != 0) {
            return {};
        }
        nPos += static_cast<std::int64_t>(nA);
        if (!ReportProgress(static_cast<std::int64_t>(nA))) {
            return std::make_error_code(std::errc::operation_canceled);
        }
    }
    // Bytes compared while the source was being rewritten prove nothing, as after a copy.
    if (auto ec = CheckUnchanged(source)) {
        return ec;
    }
    bSame = true;
    return {};
}

void CFileSystem::ReadAheadToCompare(const CSourceFile& source, const CFolder& folder, const std::string& strName) {
    CSourceFile other;
    if (OpenToCompare(folder, strName, other) || other.m_nSize != source.m_nSize) {
        return;  // nothing a comparison would read
    }
    const std::int64_t nBytes = std::min<std::int64_t>(source.m_nSize, kReadAheadBytes);
    ReadAhead(source, nBytes);
    ReadAhead(other, nBytes);
}

std::error_code CFileSystem::CheckUnchanged(const CSourceFile& source) {
    std::int64_t nSize = 0;
    CFileTime mtime;
    CFileTime ctime;
    if (auto ec = StatOpen(source, nSize, mtime, ctime)) {
        return ec;
    }
    if (nSize != source.m_nSize || !(mtime == source.m_mtime) || !(ctime == source.m_ctime)) {
        return EFsError::ChangedWhileCopied;
    }
    return {};
}

}  // namespace kelvaro
