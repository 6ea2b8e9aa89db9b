#include "front/FieldChange.h"

#include "platform/PathSyntax.h"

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
    return {strPath.substr(FileNameStart(strPath)), std::nullopt};
}

}  // namespace kelvaro
