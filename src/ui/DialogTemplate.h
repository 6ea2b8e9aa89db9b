#pragma once

#include <span>

#include "front/CollisionChoice.h"
#include "front/ControlIds.h"

namespace kelvaro {

// What a control of a dialog template is.
enum class EControlKind {
    PushButton,
    DefPushButton,  // the default push button: Enter activates it
    Edit,
    ListBox,
    Static,
    AutoRadio,
    AutoCheckBox,  // a check box that checks and unchecks itself when clicked
    Icon,
    Progress,  // a progress bar with a text
    // A drop-down list to pick one row from. As in a resource script, its height is the list's,
    // dropped down; closed it is as high as a field (kDropListClosedHeight).
    DropList,
};

// A closed drop-down list's height in dialog units: a field's.
inline constexpr int kDropListClosedHeight = 14;

// Style bits of a control, as far as they change behaviour here.
enum EControlStyle : unsigned {
    kStyleTabStop = 1u << 0,   // reached with Tab
    kStyleGroup = 1u << 1,     // starts a group (radio buttons: a new exclusive group)
    kStyleReadOnly = 1u << 2,  // edit box the user cannot type into
    kStyleNoPrefix = 1u << 3,  // static text: '&' is shown as it stands, not as a mnemonic
};

// How a control follows when its dialog grows beyond the template's size.
enum EControlAnchor : unsigned {
    kAnchorNone = 0,
    kAnchorMoveX = 1u << 0,  // keeps its distance to the right edge
    kAnchorMoveY = 1u << 1,  // keeps its distance to the bottom edge
    kAnchorGrowX = 1u << 2,  // takes the extra width
    kAnchorGrowY = 1u << 3,  // takes the extra height
};

// One control of a dialog template; position and size in dialog units.
struct CControlTemplate {
    int nId;  // -1 for controls that nothing addresses
    EControlKind kind;
    const char* pszText;
    int x, y, cx, cy;
    unsigned nStyle;
    unsigned nAnchors;
};

// A dialog template: caption, client size in dialog units, and its controls in tab order.
struct CDialogTemplate {
    const char* pszCaption;
    int cx, cy;
    bool bResizable;
    std::span<const CControlTemplate> controls;
};

// Control identifiers, from the list the resource script shares.
inline constexpr int kIdOk = IDOK;
inline constexpr int kIdCancel = IDCANCEL;

// The main dialog, template 102.
inline constexpr int kIdBrowseInput = IDC_BROWSE_INPUT;
inline constexpr int kIdInput = IDC_INPUT;
inline constexpr int kIdOutput = IDC_OUTPUT;
inline constexpr int kIdBrowseOutput = IDC_BROWSE_OUTPUT;
inline constexpr int kIdLog = IDC_LOG;
inline constexpr int kIdStatus = IDC_STATUS;
inline constexpr int kIdStop = IDC_STOP;
inline constexpr int kIdPreview = IDC_PREVIEW;
// The collision choices' radio buttons; the first names their group.
inline constexpr int kIdOverwrite = CollisionButtonId(kCollisionOverwrite);
inline constexpr int kIdAutoRename = CollisionButtonId(kCollisionAutoRename);
inline constexpr int kIdSkipIdentical = CollisionButtonId(kCollisionSkipIdentical);
inline constexpr int kIdDateTaken = IDC_DATE_TAKEN;
inline constexpr int kIdLayout = IDC_LAYOUT;
inline constexpr int kIdMediaOnly = IDC_MEDIA_ONLY;
inline constexpr int kIdProgress = IDC_PROGRESS;

extern const CDialogTemplate kMainDialogTemplate;
// The About box, template 100.
extern const CDialogTemplate kAboutDialogTemplate;

}  // namespace kelvaro
