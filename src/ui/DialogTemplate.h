#pragma once

#include <span>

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
};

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

// Control identifiers shared by the templates.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// The main dialog, template 102.
inline constexpr int kIdBrowseInput = 1000;
inline constexpr int kIdInput = 1001;
inline constexpr int kIdOutput = 1002;
inline constexpr int kIdBrowseOutput = 1003;
inline constexpr int kIdLog = 1004;
inline constexpr int kIdStatus = 1005;
inline constexpr int kIdStop = 1006;
inline constexpr int kIdOverwrite = 1007;
inline constexpr int kIdAutoRename = 1008;
inline constexpr int kIdSkipIdentical = 1009;
inline constexpr int kIdDateTaken = 1010;
inline constexpr int kIdProgress = 1011;

extern const CDialogTemplate kMainDialogTemplate;
// The About box, template 100.
extern const CDialogTemplate kAboutDialogTemplate;

}  // namespace kelvaro
