#include "ui/DialogTemplate.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "front/CollisionChoice.h"

namespace kelvaro {
namespace {

using enum EControlKind;

constexpr unsigned kTab = kStyleTabStop;
constexpr unsigned kRight = kAnchorMoveX;
constexpr unsigned kBottom = kAnchorMoveY;

// The main dialog's controls in template order, up to the collision choices' radio buttons...
constexpr CControlTemplate kMainBeforeChoices[] = {
    {kIdOk, DefPushButton, "Process", 7, 288, 50, 14, kTab, kBottom},
    {kIdCancel, PushButton, "Close", 210, 288, 50, 14, kTab, kRight | kBottom},
    {kIdBrowseInput, PushButton, "Folder", 214, 20, 50, 14, kTab, kRight},
    // A label just before its field: the field's name for a screen reader, in both toolkits.
    {-1, Static, "Input root folder (recursive) - Drag && Drop OK", 7, 7, 257, 8, 0, kAnchorNone},
    {kIdInput, Edit, "", 7, 20, 200, 14, kTab, kAnchorGrowX},
    {-1, Static, "Output folder", 7, 43, 44, 8, 0, kAnchorNone},
    {kIdOutput, Edit, "", 7, 54, 200, 14, kTab, kAnchorGrowX},
    {kIdBrowseOutput, PushButton, "Folder", 214, 53, 50, 14, kTab, kRight},
    // Below the collision group, between the output folder and the log, tab stops all: the
    // layouts' drop-down after the label that names it (Alt+D), photos and videos only (Alt+P)...
    {-1, Static, "Fol&ders:", 7, 92, 32, 8, 0, kAnchorNone},
    {kIdLayout, DropList, "", 42, 90, 78, 58, kTab, kAnchorNone},
    {kIdMediaOnly, AutoCheckBox, "&Photos and videos only", 133, 92, 110, 10, kTab, kAnchorNone},
    // ...and on the row below, the date taken (Alt+T).
    {kIdDateTaken, AutoCheckBox, "Use the date &taken (photos, videos)", 7, 108, 160, 10, kTab, kAnchorNone},
    {kIdLog, ListBox, "", 7, 134, 257, 111, kTab, kAnchorGrowX | kAnchorGrowY},
    {kIdStatus, Edit, "", 7, 253, 257, 14, kTab | kStyleReadOnly, kBottom | kAnchorGrowX},
    {kIdStop, PushButton, "Stop", 66, 288, 50, 14, kTab, kBottom},
    {kIdPreview, PushButton, "Pre&view", 125, 288, 50, 14, kTab, kBottom},
    {-1, Static, "Sorts all files by the date in subfolders: format YYY-MM-DD", 7, 122, 257, 8, 0, kAnchorNone},
};
// ...and after them.
constexpr CControlTemplate kMainAfterChoices[] = {
    // How far a run is, between the status line and the buttons: the window grew by its room.
    {kIdProgress, Progress, "", 7, 272, 257, 11, 0, kBottom | kAnchorGrowX},
};
// A collision choice's radio button. Not tab stops: the mnemonics (Alt+O, Alt+R, Alt+I) reach
// them from the keyboard. The first starts the group.
constexpr CControlTemplate RadioButton(const CCollisionChoice& choice) {
    return {choice.ButtonId(),   AutoRadio,
            choice.pszLabel,     choice.nButtonX,
            kChoiceRowY,         choice.nButtonWidth,
            kChoiceButtonHeight, choice.nIndex == kCollisionChoices[0].nIndex ? unsigned{kStyleGroup} : 0u,
            kAnchorNone};
}

// All of the main dialog's controls, a radio button for each collision choice among them.
constexpr auto kMainControls = [] {
    std::array<CControlTemplate,
               std::size(kMainBeforeChoices) + std::size(kCollisionChoices) + std::size(kMainAfterChoices)>
        controls{};
    auto it = std::copy(std::begin(kMainBeforeChoices), std::end(kMainBeforeChoices), controls.begin());
    it = std::transform(std::begin(kCollisionChoices), std::end(kCollisionChoices), it, RadioButton);
    std::copy(std::begin(kMainAfterChoices), std::end(kMainAfterChoices), it);
    return controls;
}();

constexpr CControlTemplate kAboutControls[] = {
    {-1, Icon, "", 14, 14, 21, 20, 0, kAnchorNone},
    {-1, Static, "Kelvaro, Version 1.0", 42, 14, 114, 8, kStyleNoPrefix, kAnchorNone},
    {-1, Static, "Sorts your files into date folders.", 42, 26, 114, 8, 0, kAnchorNone},
    {kIdOk, DefPushButton, "OK", 113, 41, 50, 14, kStyleGroup | kTab, kAnchorNone},
};

}  // namespace

const CDialogTemplate kMainDialogTemplate{"Sort into DATE folders", 271, 309, true, kMainControls};
const CDialogTemplate kAboutDialogTemplate{"About Kelvaro", 170, 62, false, kAboutControls};

}  // namespace kelvaro
