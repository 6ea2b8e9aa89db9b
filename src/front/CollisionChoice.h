#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "engine/RunState.h"
#include "front/ControlIds.h"

namespace kelvaro {

// The radio button of the collision choice of index nIndex, in both dialog templates.
constexpr int CollisionButtonId(std::int32_t nIndex) {
    return IDC_COLLISION_FIRST + nIndex;
}

// One answer to "the name of a copy is already taken", as every front end offers it: a radio
// button of both dialogs and an option of kelvaro-sort, with its sentence in the help.
struct CCollisionChoice {
    std::int32_t nIndex;  // what the run state stores (CRunState::m_nCollision)
    int nButtonX;         // where its radio button stands in the templates' row of choices, in dialog units
    int nButtonWidth;
    const char* pszLabel;  // the button's text, with its mnemonic
    const char* pszFlag;   // kelvaro-sort's option
    const char* pszUsage;  // what kelvaro-sort's usage says of the option ('\n' where the line wraps)
    const char* pszHelp;   // what the help says it does, after its name in quotes

    // Its radio button in both dialog templates.
    constexpr int ButtonId() const { return CollisionButtonId(nIndex); }
    // The label as shown: without the mnemonic's '&' ("&&" shows as one '&').
    std::string ShownLabel() const;
};

// The collision choices in the order of their index, which is also the order of their radio
// buttons in the dialog templates. A new choice is a row here, a constant of the run state,
// its rule in the target policy and its button in the resource script (its id
// IDC_COLLISION_FIRST + its index); the Qt template, both dialogs, kelvaro-sort and the help
// follow this table.
inline constexpr CCollisionChoice kCollisionChoices[] = {
    {kCollisionOverwrite, 7, 48, "&Overwrite", "--overwrite", "a taken name is copied over",
     "copies over the file there"},
    {kCollisionAutoRename, 65, 60, "Auto-&Rename", "--rename",
     "a taken name gets the first free numbered name, IMG_0001_0001.JPG",
     "uses the first free numbered name (IMG_1234_0001.JPG)"},
    {kCollisionSkipIdentical, 133, 64, "Skip &Identical", "--skip-identical",
     "a taken name that holds the same bytes means the file is already there\n"
     "(nothing is copied); otherwise the first free numbered name, as --rename",
     "copies nothing when a file with the same bytes is already there (run it again after adding photos: only "
     "the new ones are copied) and otherwise numbers like \"Auto-Rename\""},
};
static_assert(std::size(kCollisionChoices) <= IDC_COLLISION_LAST - IDC_COLLISION_FIRST + 1,
              "every choice's button has an id of the range ControlIds.h keeps for them");

// The templates' row of choices: its top and the buttons' height, in dialog units.
inline constexpr int kChoiceRowY = 76;
inline constexpr int kChoiceButtonHeight = 10;

// The choice with this index; nullptr for none (-1: no button checked).
const CCollisionChoice* FindCollisionChoice(std::int32_t nIndex);
// The choice a command-line option names; nullptr for none.
const CCollisionChoice* FindCollisionFlag(std::string_view strFlag);

}  // namespace kelvaro
