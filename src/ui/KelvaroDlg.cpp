#include "ui/KelvaroDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <optional>

#include "engine/RunProgress.h"
#include "front/AccessibleNames.h"
#include "ui/AboutDlg.h"
#include "ui/AppIcon.h"
#include "ui/LogDelegate.h"

namespace kelvaro {
namespace {

// What the Qt dialog does its own way: its menus have no loop of their own, so the log's menu is
// there during a run too; it copies the whole log; the title-bar menu belongs to the window
// manager, so About is in the log's menu.
constexpr CDialogView::CTraits kTraits{
    .bMenuHoldsARun = false,
    .bCopyLog = true,
    .bAboutInLogMenu = true,
    .pszWhereAboutIs =
        "Right-click the window, or press Shift+F10 or the Menu key, to copy the log or to see About Kelvaro.",
};

// The native path a local file URL names, byte for byte: the URL's percent-encoding is undone
// directly, since a file name need not be UTF-8.
std::optional<std::string> LocalPath(const QUrl& url) {
    if (!url.isLocalFile() || !(url.host().isEmpty() || url.host() == u"localhost")) {
        return std::nullopt;
    }
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (path.isEmpty()) {
        return std::nullopt;
    }
    return path.toStdString();
}

// The URL of a native path, byte for byte.
QUrl FolderUrl(const QByteArray& path) {
    return QUrl::fromEncoded("file://" + path.toPercentEncoding("/"));
}

// The path of the first dropped item that is a local file or folder.
std::optional<std::string> FirstLocalPath(const QMimeData& data) {
    for (const QUrl& url : data.urls()) {
        if (std::optional<std::string> path = LocalPath(url)) {
            return path;
        }
    }
    return std::nullopt;
}

bool IsEnterKey(int nKey) {
    return nKey == Qt::Key_Return || nKey == Qt::Key_Enter;
}

}  // namespace

std::function<QUrl(QWidget* pParent, const QString& strCaption, const QUrl& urlStart)> CKelvaroDlg::s_chooseFolder =
    [](QWidget* pParent, const QString& strCaption, const QUrl& urlStart) {
        // Without DontUseNativeDialog: the desktop's chooser where the platform theme offers one.
        return QFileDialog::getExistingDirectoryUrl(pParent, strCaption, urlStart, QFileDialog::ShowDirsOnly,
                                                    {QStringLiteral("file")});
    };

std::function<bool(const QUrl& urlFolder)> CKelvaroDlg::s_openFolder = [](const QUrl& urlFolder) {
    return QDesktopServices::openUrl(urlFolder);
};

std::function<void(const QString& strTitle, const QString& strText)> CKelvaroDlg::s_notify =
    [](const QString& strTitle, const QString& strText) {
        // Only in a desktop session: without one there is no bus to ask (and none is started for it).
        if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")) {
            return;
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            return;
        }
        QDBusMessage message = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
            QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
        message << QStringLiteral("Kelvaro") << 0u << QStringLiteral("kelvaro") << strTitle << strText << QStringList()
                << QVariantMap() << -1;
        bus.call(message, QDBus::NoBlock);  // a service that is not there answers nobody
    };

CKelvaroDlg::CKelvaroDlg(QWidget* pParent)
    : CTemplateDlg(kMainDialogTemplate, LoadAppIcon(), pParent),
      m_presenter(*this, kTraits),
      m_hIcon(windowIcon()),
      m_listLog(Control<QListView>(kIdLog)),
      m_editStatus(Control<QLineEdit>(kIdStatus)),
      m_model(m_presenter.Log()),
      m_fieldInput(Control<QLineEdit>(kIdInput)),
      m_fieldOutput(Control<QLineEdit>(kIdOutput)) {
    // A main window of its own (on the taskbar) that can be resized but not minimized or maximized.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    m_listLog->setModel(&m_model);
    // A long line fits the list's width by shortening its paths, never its reason; there is no
    // horizontal scroll bar to hide the end of a line. The whole line is the tip, and copies.
    m_listLog->setItemDelegate(new CLogDelegate(m_listLog));
    m_listLog->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listLog->setResizeMode(QListView::Adjust);
    // Several lines can be selected, to be copied together into a bug report.
    m_listLog->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* pCopy = new QAction(tr("&Copy"), m_listLog);
    pCopy->setShortcut(QKeySequence::Copy);
    pCopy->setShortcutContext(Qt::WidgetShortcut);
    m_listLog->addAction(pCopy);
    connect(pCopy, &QAction::triggered, this, [this] { m_presenter.OnCommand(CDialogPresenter::ECommand::Copy); });
    // Folders dropped on a field are meant for the dialog, not typed into the field.
    m_fieldInput.Edit()->setAcceptDrops(false);
    m_fieldOutput.Edit()->setAcceptDrops(false);
    setAcceptDrops(true);

    auto* pHelp = new QAction(this);
    pHelp->setShortcut(QKeySequence::HelpContents);
    addAction(pHelp);
    connect(pHelp, &QAction::triggered, this, [this] { m_presenter.OnHelp(); });
    // The context menu from the keyboard too, wherever the focus is, a field included.
    auto* pMenu = new QAction(this);
    pMenu->setShortcuts({QKeySequence(Qt::SHIFT | Qt::Key_F10), QKeySequence(Qt::Key_Menu)});
    addAction(pMenu);
    connect(pMenu, &QAction::triggered, this, [this] {
        const QWidget* pFocus = focusWidget() != nullptr ? focusWidget() : this;
        ShowContextMenu(pFocus->mapToGlobal(pFocus->rect().center()));
    });

    // Names for a screen reader where no label names a control; the choices' group by its purpose.
    for (const int nId : {kIdBrowseInput, kIdBrowseOutput, kIdLog, kIdStatus, kIdProgress}) {
        Control<QWidget>(nId)->setAccessibleName(QString::fromUtf8(AccessibleName(nId)));
    }
    RadioGroupBox(kIdOverwrite)->setAccessibleName(QString::fromUtf8(kChoicesGroupName));

    ConnectControls();
    // For the dialog's life: Enter is dropped only while a run goes on, and then from every
    // widget of this window, whichever has the focus.
    qApp->installEventFilter(this);
    m_presenter.OnInitDialog(windowTitle().toStdString());
    UpdateData(false);
    Control<QPushButton>(kIdOk)->setFocus();
}

CKelvaroDlg::~CKelvaroDlg() = default;

void CKelvaroDlg::ConnectControls() {
    connect(Control<QPushButton>(kIdBrowseInput), &QPushButton::clicked, this,
            [this] { m_presenter.OnBrowse(EFolderField::Input); });
    connect(Control<QPushButton>(kIdBrowseOutput), &QPushButton::clicked, this,
            [this] { m_presenter.OnBrowse(EFolderField::Output); });
    connect(Control<QPushButton>(kIdOk), &QPushButton::clicked, this, [this] { m_presenter.OnProcess(); });
    connect(Control<QPushButton>(kIdPreview), &QPushButton::clicked, this, [this] { m_presenter.OnPreview(); });
    connect(Control<QPushButton>(kIdCancel), &QPushButton::clicked, this, &CKelvaroDlg::reject);
    connect(Control<QPushButton>(kIdStop), &QPushButton::clicked, this, [this] { m_presenter.OnStop(); });
    connect(&m_model, &CLogModel::SelectionChanged, this, [this](int nRow) {
        if (nRow < 0) {
            m_listLog->clearSelection();
        } else {
            // The line alone, whatever modifier keys are held meanwhile.
            m_listLog->selectionModel()->setCurrentIndex(m_model.index(nRow), QItemSelectionModel::ClearAndSelect);
        }
    });
    connect(&m_model, &CLogModel::TopChanged, this,
            [this](int nRow) { m_listLog->scrollTo(m_model.index(nRow), QAbstractItemView::PositionAtTop); });
}

void CKelvaroDlg::reject() {
    m_presenter.OnClose();
}

bool CKelvaroDlg::eventFilter(QObject* pObject, QEvent* pEvent) {
    if (!m_presenter.TakesEnter() && pEvent->type() == QEvent::KeyPress &&
        IsEnterKey(static_cast<QKeyEvent*>(pEvent)->key())) {
        // Only this dialog's keys: an About box opened from the pump handles its own.
        const auto* pWidget = qobject_cast<QWidget*>(pObject);
        if (pWidget != nullptr && pWidget->window() == this) {
            return true;
        }
    }
    return CTemplateDlg::eventFilter(pObject, pEvent);
}

std::string CKelvaroDlg::FieldText(EFolderField field) const {
    return Field(field).Path();
}

void CKelvaroDlg::SetFieldText(EFolderField field, const std::string& strText) {
    Field(field).SetPath(strText);
}

CDialogView::CChoices CKelvaroDlg::Choices() const {
    return {RadioIndex(kIdOverwrite), Control<QCheckBox>(kIdDateTaken)->isChecked(),
            Control<QComboBox>(kIdLayout)->currentIndex(), Control<QCheckBox>(kIdMediaOnly)->isChecked()};
}

void CKelvaroDlg::SetChoices(const CChoices& choices) {
    SetRadioIndex(kIdOverwrite, choices.nCollision);
    Control<QCheckBox>(kIdDateTaken)->setChecked(choices.bDateTaken);
    auto* pLayout = Control<QComboBox>(kIdLayout);
    pLayout->setCurrentIndex(choices.nLayout >= 0 && choices.nLayout < pLayout->count() ? choices.nLayout : -1);
    Control<QCheckBox>(kIdMediaOnly)->setChecked(choices.bMediaOnly);
}

void CKelvaroDlg::SetListRows(int nId, const std::vector<std::string>& rows) {
    auto* pList = Control<QComboBox>(nId);
    pList->clear();
    for (const std::string& strRow : rows) {
        pList->addItem(QString::fromUtf8(strRow));
    }
    pList->setCurrentIndex(-1);
}

void CKelvaroDlg::ShowControl(int nId, bool bShow) {
    Control<QWidget>(nId)->setVisible(bShow);
}

void CKelvaroDlg::EnableControl(int nId, bool bEnable) {
    Control<QWidget>(nId)->setEnabled(bEnable);
}

int CKelvaroDlg::FocusedControl() const {
    return ControlId(focusWidget());
}

void CKelvaroDlg::FocusControl(int nId) {
    Control<QWidget>(nId)->setFocus();
}

std::vector<int> CKelvaroDlg::SelectedLogRows() const {
    std::vector<int> rows;
    for (const QModelIndex& row : m_listLog->selectionModel()->selectedRows()) {
        rows.push_back(row.row());
    }
    return rows;
}

void CKelvaroDlg::ShowStatus(const std::string& strText) {
    m_editStatus->setText(QString::fromUtf8(strText));
}

void CKelvaroDlg::ShowProgress(const CRunProgress& progress, const std::string& strText, const std::string& strTitle) {
    auto* pBar = Control<QProgressBar>(kIdProgress);
    pBar->setValue(progress.Percent());
    pBar->setFormat(QString::fromStdString(strText));
    pBar->setAccessibleDescription(pBar->format());  // the bar's text, for a screen reader
    setWindowTitle(QString::fromStdString(strTitle));
}

void CKelvaroDlg::ClearProgress() {
    auto* pBar = Control<QProgressBar>(kIdProgress);
    pBar->setValue(0);
    pBar->setFormat(QString());
    pBar->setAccessibleDescription(QString());
}

void CKelvaroDlg::Pump() {
    QCoreApplication::processEvents();
}

std::optional<std::string> CKelvaroDlg::ChooseFolder(EFolderField field, const std::string& strStart) {
    const QString strCaption = field == EFolderField::Input ? tr("Input root folder") : tr("Output folder");
    const QUrl url = s_chooseFolder(this, strCaption, FolderUrl(QByteArray::fromStdString(strStart)));
    if (url.isEmpty()) {
        return std::nullopt;
    }
    return LocalPath(url).value_or(url.toDisplayString().toStdString());
}

std::string CKelvaroDlg::HomeFolder() const {
    // $HOME as bytes, as a shell would use it.
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QFile::encodeName(QDir::homePath()).toStdString() : home.toStdString();
}

bool CKelvaroDlg::OpenFolder(const std::string& strFolder) {
    // A URL of the path's own bytes, whatever they are; a relative one from where the program runs.
    QByteArray path = QByteArray::fromStdString(strFolder);
    if (!path.startsWith('/')) {
        path = QFile::encodeName(QDir::currentPath()) + '/' + path;
    }
    return s_openFolder && s_openFolder(FolderUrl(path));
}

void CKelvaroDlg::CopyText(const std::string& strText) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(strText));
}

void CKelvaroDlg::TellRunEnded(const std::string& strTitle, const std::string& strText) {
    if (s_notify) {
        s_notify(QString::fromStdString(strTitle), QString::fromUtf8(strText));
    }
}

void CKelvaroDlg::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (m_presenter.TakesFolders() && pEvent->mimeData() != nullptr && FirstLocalPath(*pEvent->mimeData())) {
        pEvent->acceptProposedAction();
    }
}

void CKelvaroDlg::dropEvent(QDropEvent* pEvent) {
    if (pEvent->mimeData() == nullptr) {
        return;
    }
    const std::optional<std::string> path = FirstLocalPath(*pEvent->mimeData());
    const QWidget* pTarget = childAt(pEvent->position().toPoint());
    const bool bOnOutput =
        pTarget != nullptr && (pTarget == m_fieldOutput.Edit() || m_fieldOutput.Edit()->isAncestorOf(pTarget));
    if (path &&
        m_presenter.OnDrop(*path, bOnOutput ? CFieldChange::EDropOn::OutputField : CFieldChange::EDropOn::Dialog)) {
        pEvent->acceptProposedAction();
    }
}

void CKelvaroDlg::contextMenuEvent(QContextMenuEvent* pEvent) {
    ShowContextMenu(pEvent->globalPos());
}

void CKelvaroDlg::ShowContextMenu(const QPoint& posGlobal) {
    const std::vector<CDialogPresenter::CMenuItem> items = m_presenter.LogMenu();
    if (items.empty()) {
        return;
    }
    // Opened without a loop of its own: a run goes on while the menu is open.
    auto* pMenu = new QMenu(this);
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    for (const CDialogPresenter::CMenuItem& item : items) {
        if (item.bSeparatorBefore) {
            pMenu->addSeparator();
        }
        QAction* pAction = pMenu->addAction(QString::fromUtf8(item.pszLabel), this,
                                            [this, command = item.command] { m_presenter.OnCommand(command); });
        if (item.pszShortcut != nullptr) {
            pAction->setShortcut(QKeySequence(QString::fromUtf8(item.pszShortcut)));
        }
        pAction->setEnabled(item.bEnabled);
    }
    pMenu->popup(posGlobal);
}

void CKelvaroDlg::ShowAbout() {
    if (m_pAbout == nullptr) {
        m_pAbout = new CAboutDlg(this);
        m_pAbout->setAttribute(Qt::WA_DeleteOnClose);
        m_pAbout->setWindowModality(Qt::NonModal);
    }
    ShowBox(m_pAbout);
}

void CKelvaroDlg::ShowHelp(const std::string& strText) {
    if (m_pHelp == nullptr) {
        m_pHelp = new QMessageBox(QMessageBox::Information, tr("Kelvaro Help"), QString::fromUtf8(strText),
                                  QMessageBox::Ok, this);
        m_pHelp->setAttribute(Qt::WA_DeleteOnClose);
        m_pHelp->setWindowModality(Qt::NonModal);
    }
    ShowBox(m_pHelp);
}

void CKelvaroDlg::ShowBox(QWidget* pBox) {
    pBox->show();
    pBox->raise();
    pBox->activateWindow();
}

}  // namespace kelvaro
