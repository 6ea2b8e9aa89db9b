#include "front/FieldChange.h"

#include "platform/FileSystem.h"

namespace kelvaro {

CFieldChange CFieldChange::FolderChosen(EButton button, const std::string& strFolder) {
    if (button == EButton::Input) {
        return {strFolder, strFolder};
    }
    return {std::nullopt, strFolder};
}

CFieldChange CFieldChange::Dropped(const std::string& strPath, bool bFolder) {
    if (bFolder) {
        return {strPath, strPath};
    }
    // Windows takes '/' for a separator too.
    constexpr const char* pszSeparators = kPathSeparator == '/' ? "/" : "/\\";
    return {strPath.substr(strPath.find_last_of(pszSeparators) + 1), std::nullopt};
}

}  // namespace kelvaro
