#include "ui/TemplateDlg.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <cmath>

namespace kelvaro {
namespace {

// A label has no mnemonic of its own: "&&" shows as one ampersand, a single one marks nothing.
QString StaticText(const char* pszText, bool bNoPrefix) {
    const QString strText = QString::fromUtf8(pszText);
    if (bNoPrefix) {
        return strText;
    }
    QString strShown;
    for (qsizetype i = 0; i < strText.size(); ++i) {
        if (strText[i] == u'&' && i + 1 < strText.size()) {
            ++i;
        }
        strShown += strText[i];
    }
    return strShown;
}

// The box that holds one radio group: a group for a screen reader, nothing to see.
const char* const kRadioGroupProperty = "kelvaroRadioGroup";

QAccessibleInterface* RadioGroupAccessible(const QString& /*strClass*/, QObject* pObject) {
    auto* pWidget = qobject_cast<QWidget*>(pObject);
    if (pWidget == nullptr || !pWidget->property(kRadioGroupProperty).toBool()) {
        return nullptr;
    }
    return new QAccessibleWidget(pWidget, QAccessible::Grouping);
}

}  // namespace

CTemplateDlg::CTemplateDlg(const CDialogTemplate& dialogTemplate, const QIcon& icon, QWidget* pParent)
    : QDialog(pParent), m_units(font()) {
    setWindowTitle(QString::fromUtf8(dialogTemplate.pszCaption));
    setWindowIcon(icon);
    m_sizeTemplate = QSize(m_units.X(dialogTemplate.cx), m_units.Y(dialogTemplate.cy));

    static const bool bFactory = [] {
        QAccessible::installFactory(RadioGroupAccessible);
        return true;
    }();
    (void)bFactory;
    // Created in template order, which makes the focus chain the template's tab order.
    QButtonGroup* pGroup = nullptr;
    QLabel* pLabelBefore = nullptr;
    const CControlTemplate* pLabelTemplate = nullptr;
    for (const CControlTemplate& control : dialogTemplate.controls) {
        QWidget* pWidget = CreateControl(control, icon, pGroup);
        // A label just before a field names it, as on Windows: a screen reader says the label's
        // text for the field, and the field is labelled by it. Its mnemonic, as on Windows,
        // moves the focus to the field.
        if (pLabelBefore != nullptr && (control.kind == EControlKind::Edit || control.kind == EControlKind::ListBox ||
                                        control.kind == EControlKind::DropList)) {
            // With a buddy, Qt reads '&' as Windows does ("&&" one ampersand, "&X" the mnemonic).
            pLabelBefore->setText((pLabelTemplate->nStyle & kStyleNoPrefix) != 0
                                      ? pLabelBefore->text().replace(u'&', QStringLiteral("&&"))
                                      : QString::fromUtf8(pLabelTemplate->pszText));
            pLabelBefore->setBuddy(pWidget);
        }
        pLabelBefore = control.kind == EControlKind::Static ? static_cast<QLabel*>(pWidget) : nullptr;
        pLabelTemplate = &control;
        QRect rect = m_units.ToPixels(control.x, control.y, control.cx,
                                      control.kind == EControlKind::DropList ? kDropListClosedHeight : control.cy);
        if (control.kind == EControlKind::Static) {
            // A font wider than the one the template was drawn for must not cut a label short.
            const int nNeeded = static_cast<int>(
                std::ceil(QFontMetricsF(font()).horizontalAdvance(static_cast<QLabel*>(pWidget)->text())));
            rect.setWidth(std::max(rect.width(), nNeeded));
        }
        const bool bTabStop = (control.nStyle & kStyleTabStop) != 0;
        if (pWidget->focusPolicy() != Qt::NoFocus) {
            pWidget->setFocusPolicy(bTabStop ? Qt::StrongFocus : Qt::ClickFocus);
        }
        if (control.kind == EControlKind::AutoRadio) {
            // A radio button of a group makes itself a tab stop when it takes the focus (Alt+O):
            // it gives that up when the focus leaves, so that Tab keeps the template's order.
            m_radioFocus[pWidget] = pWidget->focusPolicy();
            pWidget->installEventFilter(this);
        }
        m_controls.push_back({pWidget, &control, rect});
    }

    // Each radio group's box holds its buttons and no more.
    for (auto& [nFirstId, box] : m_radioBoxes) {
        for (const CPlaced& placed : m_controls) {
            if (placed.pWidget->parentWidget() == box.first) {
                box.second = box.second.united(placed.rect);
            }
        }
    }

    m_bResizable = dialogTemplate.bResizable;
    if (m_bResizable) {
        // The controls that take extra height also give up height, down to three lines each.
        const int nLeastGrowHeight = m_units.Y(24);
        bool bGrowsY = false;
        m_nMaxShrinkY = m_sizeTemplate.height();
        for (const CPlaced& placed : m_controls) {
            if ((placed.pTemplate->nAnchors & kAnchorGrowY) != 0) {
                bGrowsY = true;
                m_nMaxShrinkY = std::min(m_nMaxShrinkY, std::max(0, placed.rect.height() - nLeastGrowHeight));
            }
        }
        m_nMaxShrinkY = bGrowsY ? m_nMaxShrinkY : 0;
        m_sizeMinimum = m_sizeTemplate - QSize(0, m_nMaxShrinkY);
        setMinimumSize(m_sizeMinimum);
        resize(m_sizeTemplate);
        FitToScreen();
    } else {
        setFixedSize(m_sizeTemplate);
    }
    PlaceControls();
}

QWidget* CTemplateDlg::CreateControl(const CControlTemplate& control, const QIcon& icon, QButtonGroup*& pGroup) {
    const QString strText = QString::fromUtf8(control.pszText);
    switch (control.kind) {
        case EControlKind::PushButton:
        case EControlKind::DefPushButton: {
            auto* pButton = new QPushButton(strText, this);
            pButton->setDefault(control.kind == EControlKind::DefPushButton);
            return pButton;
        }
        case EControlKind::Edit: {
            auto* pEdit = new QLineEdit(this);
            pEdit->setReadOnly((control.nStyle & kStyleReadOnly) != 0);
            return pEdit;
        }
        case EControlKind::ListBox: {
            auto* pList = new QListView(this);
            pList->setSelectionMode(QAbstractItemView::SingleSelection);
            pList->setEditTriggers(QAbstractItemView::NoEditTriggers);
            pList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            // Every line has the same height: an insert never measures the whole list again.
            pList->setUniformItemSizes(true);
            return pList;
        }
        case EControlKind::Static:
            return new QLabel(StaticText(control.pszText, (control.nStyle & kStyleNoPrefix) != 0), this);
        case EControlKind::AutoRadio: {
            if ((control.nStyle & kStyleGroup) != 0 || pGroup == nullptr) {
                pGroup = new QButtonGroup(this);
                m_radioGroups[control.nId] = pGroup;
                // A box of its own, made where the group starts so that the focus chain keeps the
                // template's order.
                auto* pBox = new QWidget(this);
                pBox->setProperty(kRadioGroupProperty, true);
                m_radioBoxes[control.nId] = {pBox, QRect()};
            }
            QWidget* pBox = nullptr;
            for (const auto& [nId, pEach] : m_radioGroups) {
                pBox = pEach == pGroup ? m_radioBoxes.at(nId).first : pBox;
            }
            // Auto-exclusive, so that it is a radio button to a screen reader and to the arrow
            // keys; the group decides exclusivity, so that "none checked" can be shown too.
            auto* pRadio = new QRadioButton(strText, pBox);
            pGroup->addButton(pRadio, static_cast<int>(pGroup->buttons().size()));
            return pRadio;
        }
        case EControlKind::Progress: {
            auto* pBar = new QProgressBar(this);
            pBar->setRange(0, 100);
            pBar->setValue(0);
            pBar->setTextVisible(true);
            pBar->setFormat(QString());
            return pBar;
        }
        case EControlKind::AutoCheckBox:
            return new QCheckBox(strText, this);
        case EControlKind::DropList:
            return new QComboBox(this);
        case EControlKind::Icon: {
            auto* pLabel = new QLabel(this);
            const QRect rect = m_units.ToPixels(control.x, control.y, control.cx, control.cy);
            const int nSide = std::min(rect.width(), rect.height());
            pLabel->setPixmap(icon.pixmap(QSize(nSide, nSide)));
            return pLabel;
        }
    }
    return nullptr;
}

QWidget* CTemplateDlg::FindControl(int nId) const {
    const auto it = std::find_if(m_controls.begin(), m_controls.end(),
                                 [nId](const CPlaced& placed) { return placed.pTemplate->nId == nId; });
    return it == m_controls.end() ? nullptr : it->pWidget;
}

int CTemplateDlg::ControlId(const QWidget* pWidget) const {
    if (pWidget == nullptr) {
        return 0;
    }
    const auto it = std::find_if(m_controls.begin(), m_controls.end(), [pWidget](const CPlaced& placed) {
        return placed.pWidget == pWidget || placed.pWidget->isAncestorOf(pWidget);
    });
    return it == m_controls.end() || it->pTemplate->nId < 0 ? 0 : it->pTemplate->nId;
}

QWidget* CTemplateDlg::RadioGroupBox(int nFirstId) const {
    const auto it = m_radioBoxes.find(nFirstId);
    return it == m_radioBoxes.end() ? nullptr : it->second.first;
}

int CTemplateDlg::RadioIndex(int nFirstId) const {
    const auto it = m_radioGroups.find(nFirstId);
    return it == m_radioGroups.end() ? -1 : it->second->checkedId();
}

void CTemplateDlg::SetRadioIndex(int nFirstId, int nIndex) {
    const auto it = m_radioGroups.find(nFirstId);
    if (it == m_radioGroups.end()) {
        return;
    }
    QButtonGroup* pGroup = it->second;
    // An exclusive group refuses to uncheck its last checked button.
    pGroup->setExclusive(false);
    for (QAbstractButton* pButton : pGroup->buttons()) {
        pButton->setChecked(pGroup->id(pButton) == nIndex);
    }
    pGroup->setExclusive(true);
}

bool CTemplateDlg::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (pEvent->type() == QEvent::FocusOut) {
        if (const auto it = m_radioFocus.find(qobject_cast<QWidget*>(pObject)); it != m_radioFocus.end()) {
            it->first->setFocusPolicy(it->second);
        }
    }
    return QDialog::eventFilter(pObject, pEvent);
}

void CTemplateDlg::setVisible(bool bVisible) {
    if (bVisible && isWindow() && !isVisible() && !testAttribute(Qt::WA_Moved)) {
        PlaceOnScreen();
    }
    QDialog::setVisible(bVisible);
}

void CTemplateDlg::PlaceOnScreen() {
    // Placed here rather than by QDialog: its guess of the frame counts the position as the
    // frame's, which a window of this kind hands to the window manager as the client's (static
    // gravity), so a window as high as a small screen had its title bar above the screen. The
    // client's position is set, with room for the frame above and beside it.
    const QScreen* pScreen = parentWidget() != nullptr ? parentWidget()->screen() : screen();
    if (pScreen == nullptr) {
        return;
    }
    FitToScreen();
    const QRect rectRoom = pScreen->availableGeometry();
    const QMargins frame = FrameGuess();
    const QPoint posCentre =
        parentWidget() != nullptr ? parentWidget()->window()->frameGeometry().center() : rectRoom.center();
    QRect rect(QPoint(0, 0), size());
    rect.moveCenter(posCentre);
    rect.moveLeft(std::max(rect.left(), rectRoom.left() + frame.left()));
    rect.moveTop(std::max(std::min(rect.top(), rectRoom.bottom() - frame.bottom() - rect.height()),
                          rectRoom.top() + frame.top()));
    setGeometry(rect);
}

QMargins CTemplateDlg::FrameGuess() const {
    if (const QWindow* pWindow = windowHandle(); pWindow != nullptr && !pWindow->frameMargins().isNull()) {
        return pWindow->frameMargins();
    }
    if (QGuiApplication::platformName().startsWith(QLatin1String("offscreen"))) {
        return {};
    }
    // Before the window manager has framed the window its frame is not known: leave room for a
    // title bar and thin borders.
    const int nTitle = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this);
    return {4, nTitle + 4, 4, 4};
}

void CTemplateDlg::resizeEvent(QResizeEvent* pEvent) {
    QDialog::resizeEvent(pEvent);
    PlaceControls();
}

void CTemplateDlg::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    FitToScreen();
    // Dragged to another screen, the window fits that one.
    if (QWindow* pWindow = windowHandle(); pWindow != nullptr && !m_bScreenWatched) {
        m_bScreenWatched = true;
        connect(pWindow, &QWindow::screenChanged, this, [this] { FitToScreen(); });
    }
}

void CTemplateDlg::FitToScreen() {
    const QScreen* pScreen = screen();
    if (!m_bResizable || pScreen == nullptr) {
        return;
    }
    QSize sizeRoom = pScreen->availableSize();
    const QMargins frame = FrameGuess();
    sizeRoom -= QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QSize sizeLeast = m_sizeMinimum.boundedTo(sizeRoom);
    setMinimumSize(sizeLeast);
    if (width() > sizeRoom.width() || height() > sizeRoom.height()) {
        resize(size().boundedTo(sizeRoom).expandedTo(sizeLeast));
    }
}

void CTemplateDlg::PlaceControls() {
    const int dx = std::max(0, width() - m_sizeTemplate.width());
    const int dy = std::max(-m_nMaxShrinkY, height() - m_sizeTemplate.height());
    // A radio group's box and its buttons keep their places.
    for (const auto& [nFirstId, box] : m_radioBoxes) {
        box.first->setGeometry(box.second);
    }
    for (const CPlaced& placed : m_controls) {
        const unsigned nAnchors = placed.pTemplate->nAnchors;
        QRect rect = placed.rect;
        rect.translate((nAnchors & kAnchorMoveX) != 0 ? dx : 0, (nAnchors & kAnchorMoveY) != 0 ? dy : 0);
        rect.setWidth(rect.width() + ((nAnchors & kAnchorGrowX) != 0 ? dx : 0));
        rect.setHeight(rect.height() + ((nAnchors & kAnchorGrowY) != 0 ? dy : 0));
        if (placed.pWidget->parentWidget() != this) {
            rect.translate(-placed.pWidget->parentWidget()->pos());
        }
        placed.pWidget->setGeometry(rect);
    }
}

}  // namespace kelvaro
