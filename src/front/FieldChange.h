#pragma once

#include <optional>
#include <string>

namespace kelvaro {

// What a Folder choice or a drop puts into the two folder fields, the same in every dialog.
// It sets only the fields it names: typed text in the other field and the collision choice
// stay as the user sees them, and like them it reaches the run state only when a run starts.
struct CFieldChange {
    std::optional<std::string> input;
    std::optional<std::string> output;

    enum class EButton { Input, Output };

    // The folder chosen with a Folder button: the input's sets both fields (the output goes
    // beside the input), the output's only the output field.
    static CFieldChange FolderChosen(EButton button, const std::string& strFolder);
    // The first item of a drop: a folder sets both fields; anything else puts only its name (the
    // text after the last separator) into the input field.
    static CFieldChange Dropped(const std::string& strPath, bool bFolder);
};

}  // namespace kelvaro
