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

}  // namespace kelvaro::test
