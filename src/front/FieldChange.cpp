#include "front/FieldChange.h"

#include "platform/PathSyntax.h"

namespace kelvaro {

CFieldChange CFieldChange::FolderChosen(EButton button, const std::string& strFolder) {
    if (button == EButton::Input) {
        return {strFolder, strFolder};
    }
    return {std::nullopt, strFolder};
}

CFieldChange CFieldChange::Dropped(const std::string& strPath, bool bFolder, EDropOn on) {
    std::string strFolder = bFolder ? strPath : FolderOf(strPath);
    if (strFolder.empty()) {
        return {};
    }
    if (on == EDropOn::OutputField) {
        return {std::nullopt, strFolder};
    }
    if (!bFolder) {
        return {strFolder, std::nullopt};
    }
    return {strFolder, strFolder};
}

std::string CFieldChange::FolderOf(const std::string& strPath) {
    const std::string strWithSeparator = strPath.substr(0, FileNameStart(strPath));
    const std::string strTrimmed = TrimTrailingSeparators(strWithSeparator);
    // "/" and C:\ are folders only with their separator: "" and C: name something else.
    if (strTrimmed.empty() || strTrimmed.back() == ':') {
        return strWithSeparator;
    }
    return strTrimmed;
}

}  // namespace kelvaro
