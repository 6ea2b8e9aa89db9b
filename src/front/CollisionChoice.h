#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/RunState.h"
#include "front/ControlIds.h"

namespace kelvaro {

// One answer to "the name of a copy is already taken", as every front end offers it: a radio
// button of both dialogs and an option of kelvaro-sort, with its sentence in the help.
struct CCollisionChoice {
    std::int32_t nIndex;  // what the run state stores (CRunState::m_nCollision)
    int nButtonId;        // its radio button in both dialog templates
    int nButtonX;         // where that button stands in the templates' row of choices, in dialog units
    int nButtonWidth;
    const char* pszLabel;  // the button's text, with its mnemonic
    const char* pszFlag;   // kelvaro-sort's option
    const char* pszUsage;  // what kelvaro-sort's usage says of the option ('\n' where the line wraps)
    const char* pszHelp;   // what the help says it does, after its name in quotes

    // The label as shown: without the mnemonic's '&' ("&&" shows as one '&').
    std::string ShownLabel() const;
};

// The collision choices in the order of their index, which is also the order of their radio
// buttons in the dialog templates. A new choice is a row here, a constant of the run state,
// its rule in the engine, its button's identifier and its button in the resource script.
inline constexpr CCollisionChoice kCollisionChoices[] = {
    {kCollisionOverwrite, IDC_OVERWRITE, 7, 48, "&Overwrite", "--overwrite", "a taken name is copied over",
     "copies over the file there"},
    {kCollisionAutoRename, IDC_AUTO_RENAME, 65, 60, "Auto-&Rename", "--rename",
     "a taken name gets the first free numbered name, IMG_0001_0001.JPG",
     "uses the first free numbered name (IMG_1234_0001.JPG)"},
    {kCollisionSkipIdentical, IDC_SKIP_IDENTICAL, 133, 64, "Skip &Identical", "--skip-identical",
     "a taken name that holds the same bytes means the file is already there\n"
     "(nothing is copied); otherwise the first free numbered name, as --rename",
     "copies nothing when a file with the same bytes is already there (run it again after adding photos: only "
     "the new ones are copied) and otherwise numbers like \"Auto-Rename\""},
};

// The templates' row of choices: its top and the buttons' height, in dialog units.
inline constexpr int kChoiceRowY = 76;
inline constexpr int kChoiceButtonHeight = 10;

// The choice with this index; nullptr for none (-1: no button checked).
const CCollisionChoice* FindCollisionChoice(std::int32_t nIndex);
// The choice a command-line option names; nullptr for none.
const CCollisionChoice* FindCollisionFlag(std::string_view strFlag);

}  // namespace kelvaro
