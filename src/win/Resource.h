#pragma once

// Identifiers of the resource script: the dialogs and their controls (shared with the Qt
// dialog), and what only Windows has: the icon group, the About item's string and command.
#include "front/ControlIds.h"

#define IDR_MAINFRAME 128
#define IDS_ABOUTBOX 101
#define IDM_ABOUTBOX 0x0010
