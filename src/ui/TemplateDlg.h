#pragma once

#include <QDialog>
#include <QIcon>
#include <map>
#include <vector>

#include "ui/DialogTemplate.h"
#include "ui/DialogUnits.h"

class QButtonGroup;
class QResizeEvent;
class QShowEvent;

namespace kelvaro {

// A dialog built from a template: every control with its text, kind and tab order, placed
// from dialog units through the dialog font. At the template's size the geometry is the
// template's; a resizable dialog may grow, and its controls follow their anchors. It never
// asks for more than its screen's available area (large fonts, scaling, small screens): it
// may then be lower than the template, the controls that take extra height giving it up
// first, down to a few lines each.
class CTemplateDlg : public QDialog {
    Q_OBJECT

public:
    // icon is the window icon and the picture of the template's icon controls.
    CTemplateDlg(const CDialogTemplate& dialogTemplate, const QIcon& icon, QWidget* pParent = nullptr);

    // The control with this identifier, or nullptr when there is none or it is not a T.
    template <class T>
    T* Control(int nId) const {
        return qobject_cast<T*>(FindControl(nId));
    }

    // The identifier of the control that is pWidget or holds it; 0 for none (nullptr, a widget
    // outside every control, a control that nothing addresses).
    int ControlId(const QWidget* pWidget) const;

    // The box that holds the radio group starting with nFirstId, to name the group; nullptr for none.
    QWidget* RadioGroupBox(int nFirstId) const;
    // The index of the checked button in the radio group that starts with nFirstId, counted
    // in template order; -1 when none is checked.
    int RadioIndex(int nFirstId) const;
    // Checks button nIndex of that group; any other index leaves every button unchecked.
    void SetRadioIndex(int nFirstId, int nIndex);

    // Shown for the first time, it places itself: centred on its parent or screen, its frame
    // (title bar included) on the screen's available area.
    void setVisible(bool bVisible) override;

    QSize TemplateSize() const { return m_sizeTemplate; }
    const CDialogUnits& Units() const { return m_units; }

protected:
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;
    void showEvent(QShowEvent* pEvent) override;

private:
    struct CPlaced {
        QWidget* pWidget;
        const CControlTemplate* pTemplate;
        QRect rect;  // at the template's size
    };

    QWidget* FindControl(int nId) const;
    QWidget* CreateControl(const CControlTemplate& control, const QIcon& icon, QButtonGroup*& pGroup);
    void PlaceControls();
    // Bounds the minimum and the size by the screen's available area, less the window frame.
    void FitToScreen();
    void PlaceOnScreen();
    // The window's frame, or before the window manager has framed it a guess on the large side.
    QMargins FrameGuess() const;

    CDialogUnits m_units;
    QSize m_sizeTemplate;
    QSize m_sizeMinimum;    // the least the template allows; the screen may allow less still
    int m_nMaxShrinkY = 0;  // how much lower than the template the controls can be placed
    bool m_bResizable = false;
    bool m_bScreenWatched = false;
    std::vector<CPlaced> m_controls;
    std::map<int, QButtonGroup*> m_radioGroups;  // by the identifier of the group's first button
    std::map<int, std::pair<QWidget*, QRect>> m_radioBoxes;
    std::map<QWidget*, Qt::FocusPolicy>
        m_radioFocus;  // each radio button's focus policy from the template  // the same, with the box's place
};

}  // namespace kelvaro
