#pragma once

#include <optional>
#include <string>

namespace kelvaro {

// The two folder fields of a dialog.
enum class EFolderField { Input, Output };

// What a Folder choice or a drop puts into the two folder fields, the same in every dialog.
// It sets only the fields it names: typed text in the other field and the collision choice
// stay as the user sees them, and like them it reaches the run state only when a run starts.
struct CFieldChange {
    std::optional<std::string> input;
    std::optional<std::string> output;

    // Where a drop lands: on the output field, or anywhere else on the dialog.
    enum class EDropOn { Dialog, OutputField };

    // The folder chosen with the Folder button of field: the input's sets both fields (the
    // output goes beside the input), the output's only the output field.
    static CFieldChange FolderChosen(EFolderField field, const std::string& strFolder);
    // The first item of a drop. On the output field it sets only the output field; anywhere else
    // a folder sets both fields, and a file (anything but a folder) puts the whole path of the
    // folder it lies in into the input field, so that a run sorts that folder. On the output field
    // a file names its folder too. A name without a folder sets nothing.
    static CFieldChange Dropped(const std::string& strPath, bool bFolder, EDropOn on = EDropOn::Dialog);
};

}  // namespace kelvaro
