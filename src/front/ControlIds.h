#pragma once

// The identifiers of the dialogs and their controls, one list for every front end: the Qt
// dialog's template table, the resource script and the code of both dialogs. The resource
// compiler reads this file too, so it holds nothing but #define lines.

#ifndef IDOK
#define IDOK 1
#endif
#ifndef IDCANCEL
#define IDCANCEL 2
#endif

// The templates: the About box and the main dialog.
#define IDD_ABOUTBOX 100
#define IDD_KELVARO_DIALOG 102

// The main dialog's controls.
#define IDC_BROWSE_INPUT 1000
#define IDC_INPUT 1001
#define IDC_OUTPUT 1002
#define IDC_BROWSE_OUTPUT 1003
#define IDC_LOG 1004
#define IDC_STATUS 1005
#define IDC_STOP 1006
#define IDC_DATE_TAKEN 1010
#define IDC_PROGRESS 1011
// The progress bar's text on a line of its own, where the bar cannot draw a text (Win32).
#define IDC_PROGRESS_TEXT 1012
// What Process would do, with nothing written.
#define IDC_PREVIEW 1013
// The folder layouts' drop-down (front/FolderLayout.h: its rows in the order of their index)
// and the photos-and-videos-only check box.
#define IDC_LAYOUT 1014
#define IDC_MEDIA_ONLY 1015
// The collision choices' radio buttons: the choice of index n is IDC_COLLISION_FIRST + n
// (front/CollisionChoice.h), so that a new choice needs no line here. No other id lies in
// the range.
#define IDC_COLLISION_FIRST 1100
#define IDC_COLLISION_LAST 1131
