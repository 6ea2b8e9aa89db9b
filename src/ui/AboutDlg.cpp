/*
 * Hands the About template and icon to the base dialog, and accepts on OK.
 */
#include "ui/AboutDlg.h"

#include <QPushButton>

#include "ui/AppIcon.h"

namespace kelvaro {

CAboutDlg::CAboutDlg(QWidget* pParent) : CTemplateDlg(kAboutDialogTemplate, LoadAppIcon(), pParent) {
    // CustomizeWindowHint turns off the default title bar hints, leaving those listed.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    connect(Control<QPushButton>(kIdOk), &QPushButton::clicked, this, &CAboutDlg::accept);
}

}  // namespace kelvaro
