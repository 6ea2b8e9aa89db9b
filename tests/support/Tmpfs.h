#pragma once

#include <string>

namespace kelvaro::test {

// A small tmpfs mounted over a folder for the lifetime of the object, to fill a disk or make
// it read-only for real. Mounting needs root and a mount namespace that allows it: check
// IsMounted() and skip with Why() otherwise.
class CTmpfs {
public:
    CTmpfs(const std::string& strFolder, const std::string& strOptions);
    ~CTmpfs();
    CTmpfs(const CTmpfs&) = delete;
    CTmpfs& operator=(const CTmpfs&) = delete;

    bool IsMounted() const { return m_bMounted; }
    const std::string& Why() const { return m_strWhy; }
    // Remounts read-only; false (with Why()) when refused.
    bool MakeReadOnly();

private:
    std::string m_strFolder;
    bool m_bMounted = false;
    std::string m_strWhy;
};

// Any mount for the lifetime of the object (a bind mount, an overlay), unmounted after. The
// same rules as CTmpfs: check IsMounted() and skip with Why() otherwise.
class CMount {
public:
    CMount(const std::string& strSource, const std::string& strTarget, const char* pszType, unsigned long nFlags,
           const std::string& strData = {});
    ~CMount();
    CMount(const CMount&) = delete;
    CMount& operator=(const CMount&) = delete;

    bool IsMounted() const { return m_bMounted; }
    const std::string& Why() const { return m_strWhy; }

private:
    std::string m_strTarget;
    bool m_bMounted = false;
    std::string m_strWhy;
};

}  // namespace kelvaro::test
