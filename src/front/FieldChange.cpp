/*
 * Turns a folder choice or a drop into new text for the two folder fields, where nullopt means the
 * field keeps what it shows.
 */
#include "front/FieldChange.h"

#include "engine/PathText.h"

namespace kelvaro {

CFieldChange CFieldChange::FolderChosen(EFolderField field, const std::string& strFolder) {
    if (field == EFolderField::Input) {
        return {strFolder, strFolder};
    }
    return {std::nullopt, strFolder};
}

CFieldChange CFieldChange::Dropped(const std::string& strPath, bool bFolder, EDropOn on) {
    std::string strFolder = bFolder ? strPath : FolderOf(strPath);
    // This also catches an empty path dropped as a folder, which would otherwise blank the fields.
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

}  // namespace kelvaro
