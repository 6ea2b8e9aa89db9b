// CFileSystem over POSIX: what a copy is given besides its bytes (its group, permission bits,
// extended attributes and ACL), and never more access than its source grants.

#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "platform/posix/PlatformFs.h"
#include "platform/posix/SysCalls.h"

namespace kelvaro {
namespace {

// ACL entries in the form the kernel stores them in "system.posix_acl_access".
constexpr std::uint16_t kAclGroupObj = 0x04;
constexpr std::uint16_t kAclMask = 0x10;

// The permission bits the owning group really has under an ACL (its entry limited by the
// mask), or -1 when the value cannot be read as an ACL.
int AclOwningGroupBits(const std::vector<char>& value, std::size_t nSize) {
    if (nSize < 4 || (nSize - 4) % 8 != 0) {
        return -1;
    }
    const auto u16 = [&](std::size_t i) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(value[i]) |
                                          (static_cast<unsigned char>(value[i + 1]) << 8));
    };
    int nGroup = -1;
    int nMask = 7;
    for (std::size_t i = 4; i + 8 <= nSize; i += 8) {
        if (u16(i) == kAclGroupObj) {
            nGroup = u16(i + 2) & 7;
        } else if (u16(i) == kAclMask) {
            nMask = u16(i + 2) & 7;
        }
    }
    return nGroup < 0 ? -1 : (nGroup & nMask);
}

// Sets the owning group's permission bits in an ACL value (one that AclOwningGroupBits reads).
void SetAclOwningGroupBits(std::vector<char>& value, std::size_t nSize, int nBits) {
    for (std::size_t i = 4; nSize >= 4 && i + 8 <= nSize; i += 8) {
        const auto nTag = static_cast<std::uint16_t>(static_cast<unsigned char>(value[i]) |
                                                     (static_cast<unsigned char>(value[i + 1]) << 8));
        if (nTag == kAclGroupObj) {
            value[i + 2] = static_cast<char>(nBits & 7);
            value[i + 3] = 0;
        }
    }
}

constexpr char kAclAccess[] = "system.posix_acl_access";

bool IsCopiedXattr(std::string_view name) {
    // Security labels and capabilities are the policy's to give, not ours; trusted.* needs a
    // privilege. User attributes and the ACL are the file's own.
    return name.rfind("user.", 0) == 0 || name == kAclAccess;
}

// Whether a list of attribute names (as flistxattr gives it) holds pszName.
bool HasXattr(const std::vector<char>& names, std::ptrdiff_t nList, const char* pszName) {
    for (std::ptrdiff_t i = 0; i < nList;) {
        const std::string_view name(names.data() + i);
        if (name == pszName) {
            return true;
        }
        i += static_cast<std::ptrdiff_t>(name.size()) + 1;
    }
    return false;
}

}  // namespace

bool CPlatformFs::PassesOnAcl(CFileSystem& fs, const CFolder& folder) {
    const CFolderFact::EValue nKnown = folder.m_native.passesOnAcl.Get();
    if (nKnown != CFolderFact::kUnknown) {
        return nKnown == CFolderFact::kYes;
    }
    // Only its owner (or root) can give a folder a default ACL: one of ours that has none now
    // will have none during the run.
    CSysCalls& sys = fs.m_native.sys;
    struct stat st {};
    bool bYes = true;
    if (sys.FStat(folder.m_native.h, &st) == 0 && st.st_uid == sys.GetEuid() &&
        sys.FGetXattr(folder.m_native.h, "system.posix_acl_default", nullptr, 0) < 0) {
        bYes = !(errno == ENODATA || errno == EOPNOTSUPP || errno == ENOSYS);
    }
    folder.m_native.passesOnAcl.Set(bYes ? CFolderFact::kYes : CFolderFact::kNo);
    return bYes;
}

std::error_code CPlatformFs::CopyAccess(CFileSystem& fs, const CSourceFile& source, const CFolder& folder, int nOut,
                                        CCopyNotes& notes) {
    CSysCalls& sys = fs.m_native.sys;
    // What the date folder passes on must not widen access: a setgid folder gives the copy its
    // own group, a default ACL gives it entries of its own. Both are undone before the copy can
    // have a name (a named temporary file is readable by its owner only until then).
    bool bForeignGroup = false;
    struct stat stTemp {};
    if (sys.FStat(nOut, &stTemp) != 0) {
        return LastError();
    }
    if (stTemp.st_gid != source.m_native.nGid && sys.FChown(nOut, static_cast<uid_t>(-1), source.m_native.nGid) != 0) {
        // Not a group of ours: the copy keeps the folder's group, and that group gets nothing.
        bForeignGroup = true;
    }
    const std::ptrdiff_t nNames = ListXattrNames(fs, source);
    bool bAclRemoved = false;
    if (!HasXattr(fs.m_native.xattrNames, nNames, kAclAccess) && PassesOnAcl(fs, folder)) {
        if (sys.FRemoveXattr(nOut, kAclAccess) == 0) {
            bAclRemoved = true;
        } else if (errno != ENODATA && errno != EOPNOTSUPP && errno != ENOSYS) {
            return LastError();
        }
    }
    // Where the copy was made with its mode (and the umask took nothing), it is left as it is.
    // The group bits an ACL gave it stay after the ACL is removed: those are set again.
    const mode_t nMode = source.m_nMode & (bForeignGroup ? 0707 : 0777);
    if ((bAclRemoved || (stTemp.st_mode & 07777) != nMode) && sys.FChmod(nOut, nMode) != 0) {
        return LastError();
    }
    // After the mode: storing an ACL sets the group bits to its mask.
    return CopyAttributes(fs, source, nOut, nNames, bForeignGroup, notes);
}

std::ptrdiff_t CPlatformFs::ListXattrNames(CFileSystem& fs, const CSourceFile& source) {
    CSysCalls& sys = fs.m_native.sys;
    std::vector<char>& names = fs.m_native.xattrNames;
    ssize_t nList = sys.FListXattr(source.m_native.h, nullptr, 0);
    if (nList <= 0) {
        return 0;  // none, or a source file system without them
    }
    names.resize(static_cast<size_t>(nList));
    nList = sys.FListXattr(source.m_native.h, names.data(), names.size());
    return nList < 0 ? 0 : nList;
}

std::error_code CPlatformFs::CopyAttributes(CFileSystem& fs, const CSourceFile& source, int nOut, std::ptrdiff_t nList,
                                            bool bForeignGroup, CCopyNotes& notes) {
    CSysCalls& sys = fs.m_native.sys;
    std::vector<char>& value = fs.m_native.xattrValue;
    bool bXattrLost = false;
    bool bAclLost = false;
    for (size_t i = 0; i < static_cast<size_t>(nList);) {
        const char* pszName = fs.m_native.xattrNames.data() + i;
        const std::string_view name(pszName);
        i += name.size() + 1;
        if (!IsCopiedXattr(name)) {
            continue;
        }
        const bool bAcl = name == kAclAccess;
        ssize_t nValue = sys.FGetXattr(source.m_native.h, pszName, nullptr, 0);
        if (nValue >= 0) {
            value.resize(static_cast<size_t>(nValue));
            nValue = sys.FGetXattr(source.m_native.h, pszName, value.data(), value.size());
        }
        if (bAcl && bForeignGroup && nValue >= 0) {
            // The owning group is the folder's, not the source's: it gets nothing.
            SetAclOwningGroupBits(value, static_cast<size_t>(nValue), 0);
        }
        if (nValue >= 0 && sys.FSetXattr(nOut, pszName, value.data(), static_cast<size_t>(nValue), 0) == 0) {
            continue;
        }
        if (errno == ENOSPC || errno == EDQUOT) {
            return LastError();
        }
        notes.ec = LastError();
        (bAcl ? bAclLost : bXattrLost) = true;
        if (bAcl && nValue >= 0) {
            // Without its ACL the copy's group bits would be the ACL's mask, which may grant the
            // owning group more than it had: give it only what the ACL let it have.
            const int nGroup = bForeignGroup ? 0 : AclOwningGroupBits(value, static_cast<size_t>(nValue));
            const mode_t nMode = (source.m_nMode & 0707) | static_cast<mode_t>((nGroup < 0 ? 0 : nGroup) << 3);
            if (sys.FChmod(nOut, nMode) != 0) {
                return LastError();
            }
        }
    }
    if (bXattrLost && bAclLost) {
        notes.strNotKept = "its extended attributes and ACL";
    } else if (bXattrLost) {
        notes.strNotKept = "its extended attributes";
    } else if (bAclLost) {
        notes.strNotKept = "its ACL";
    }
    return {};
}

}  // namespace kelvaro
