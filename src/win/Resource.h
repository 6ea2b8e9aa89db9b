#pragma once

// Identifiers shared by the resource script and the code.
#define IDR_MAINFRAME 128
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDD_KELVARO_DIALOG 102
#define IDM_ABOUTBOX 0x0010

#define IDC_BROWSE_INPUT 1000
#define IDC_INPUT 1001
#define IDC_OUTPUT 1002
#define IDC_BROWSE_OUTPUT 1003
#define IDC_LOG 1004
#define IDC_STATUS 1005
#define IDC_STOP 1006
#define IDC_OVERWRITE 1007
#define IDC_AUTO_RENAME 1008
#define IDC_SKIP_IDENTICAL 1009
#define IDC_PROGRESS 1011
#define IDC_PROGRESS_TEXT 1012
