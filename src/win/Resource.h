#pragma once

// Identifiers of the resource script: the dialogs and their controls (shared with the Qt
// dialog), and what only Windows has: the icon group, the About item's string and command.
#include "front/ControlIds.h"

#define IDR_MAINFRAME 128
#define IDS_ABOUTBOX 101
#define IDM_ABOUTBOX 0x0010
// The log's context menu (after a run; during one it is not opened, as its loop would hold the run).
#define IDM_COPY_LINE 0x8001
#define IDM_OPEN_OUTPUT 0x8002
