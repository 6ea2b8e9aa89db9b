/*
 * Works on path text alone and never asks the file system; trimming turns a root into "", which
 * JoinPath and FolderToOpen each give a separator again.
 */
#include "platform/PathSyntax.h"

namespace kelvaro {

std::string TrimTrailingSeparators(std::string strPath) {
    while (!strPath.empty() && IsPathSeparator(strPath.back())) {
        strPath.pop_back();
    }
    return strPath;
}

std::string JoinPath(const std::string& strFolder, const std::string& strName) {
    std::string strPath;
    strPath.reserve(strFolder.size() + 1 + strName.size());
    strPath += strFolder;
    if (strPath.empty() || !IsPathSeparator(strPath.back())) {
        strPath += kPathSeparator;
    }
    strPath += strName;
    return strPath;
}

std::size_t FileNameStart(std::string_view path) {
    // i stays one past the character tested, so the unsigned index never wraps: "/a/b" matches at
    // i = 3, where "b" starts.
    for (std::size_t i = path.size(); i > 0; --i) {
        if (IsPathSeparator(path[i - 1])) {
            return i;
        }
    }
    return 0;
}

std::string FolderToOpen(const std::string& strTyped, const std::string& strTrimmed) {
    if (strTrimmed.empty() && !strTyped.empty()) {
        return std::string(1, kPathSeparator);
    }
    return strTrimmed;
}

}  // namespace kelvaro
