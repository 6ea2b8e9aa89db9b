#pragma once

#include "ui/TemplateDlg.h"

namespace kelvaro {

// The About box: the icon, the name and version, and OK. OK, Escape and the close box end it.
class CAboutDlg : public CTemplateDlg {
    Q_OBJECT

public:
    explicit CAboutDlg(QWidget* pParent = nullptr);
};

}  // namespace kelvaro
