#pragma once

#include <string>
#include <vector>

namespace kelvaro::test {

// A folder seen through FUSE (tools/layerfs) for the lifetime of the object: storage whose
// requests can be slowed, counted or made to fail, as a share or a device does. Mounting needs
// the layer (built where libfuse3 is) and /dev/fuse: check IsMounted() and skip with Why().
class CFuseLayer {
public:
    // Shows strBacking at strMount, with the layer's options ("--fsync-error", "EIO", ...).
    CFuseLayer(const std::string& strBacking, const std::string& strMount, const std::vector<std::string>& options);
    ~CFuseLayer();
    CFuseLayer(const CFuseLayer&) = delete;
    CFuseLayer& operator=(const CFuseLayer&) = delete;

    bool IsMounted() const { return m_bMounted; }
    const std::string& Why() const { return m_strWhy; }

    // Unmounts and waits for the layer to end; then Counts() holds what it served.
    void Unmount();
    // How many requests of a kind ("fsync", "rename", ...) reached the layer, as it wrote them at
    // its unmount; -1 when not known.
    long Count(const std::string& strOperation) const;

private:
    std::string m_strMount;
    std::string m_strCountFile;
    int m_nPid = 0;
    bool m_bMounted = false;
    std::string m_strWhy;
};

}  // namespace kelvaro::test
