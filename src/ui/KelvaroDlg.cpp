#include "ui/KelvaroDlg.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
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
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>
#include <algorithm>
#include <iterator>
#include <optional>
#include <utility>

#include "engine/PathText.h"
#include "engine/SortEngine.h"
#include "front/AccessibleNames.h"
#include "front/FieldChange.h"
#include "front/HelpText.h"
#include "front/ProgressText.h"
#include "front/TypedPath.h"
#include "datetaken/DateTakenReader.h"
#include "ui/AboutDlg.h"
#include "ui/AppIcon.h"
#include "ui/LogDelegate.h"

namespace kelvaro {
namespace {

// Where the help says About is: the title-bar menu belongs to the window manager here.
const char* const kWhereAboutIs =
    "Right-click the window, or press Shift+F10 or the Menu key, to copy the log or to see About Kelvaro.";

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
QUrl FolderUrl(const std::string& strPath) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(strPath).toPercentEncoding("/"));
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

std::string HomeFolder() {
    // $HOME as bytes, as a shell would use it.
    const QByteArray home = qgetenv("HOME");
    return home.isEmpty() ? QFile::encodeName(QDir::homePath()).toStdString() : home.toStdString();
}

// The folder a field's text names: without one pair of surrounding quotes; "~" and "~/..." name
// the home folder, as in every file chooser and shell; "~name" is left as typed.
std::string ExpandHome(const std::string& strText) {
    std::string strPath = TypedPath(strText);
    if (strPath == "~" || strPath.starts_with("~/")) {
        return HomeFolder() + strPath.substr(1);
    }
    return strPath;
}

// The log list and the status line show the run's state at most this often: a person sees no
// lag in a few frames a second, and a repaint of the log list costs far more than the files
// between two pumps. (The progress bar and the title: kProgressInterval.)
constexpr std::chrono::milliseconds kShowInterval{50};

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
      m_hIcon(windowIcon()),
      m_listLog(Control<QListView>(kIdLog)),
      m_editStatus(Control<QLineEdit>(kIdStatus)),
      m_model(m_log),
      m_fieldInput(Control<QLineEdit>(kIdInput)),
      m_fieldOutput(Control<QLineEdit>(kIdOutput)),
      m_throttleShown(kShowInterval),
      m_throttleProgress(kProgressInterval) {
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
    connect(pCopy, &QAction::triggered, this, &CKelvaroDlg::OnCopySelection);
    // Folders dropped on a field are meant for the dialog, not typed into the field.
    m_fieldInput.Edit()->setAcceptDrops(false);
    m_fieldOutput.Edit()->setAcceptDrops(false);
    setAcceptDrops(true);

    auto* pHelp = new QAction(this);
    pHelp->setShortcut(QKeySequence::HelpContents);
    addAction(pHelp);
    connect(pHelp, &QAction::triggered, this, &CKelvaroDlg::OnHelp);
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

    m_strTitle = windowTitle().toStdString();
    // A build that cannot read photo and video metadata does not offer to sort by it.
    Control<QCheckBox>(kIdDateTaken)->setVisible(DateTakenAvailable());
    ConnectControls();
    DoDataExchange(false);
    Control<QPushButton>(kIdOk)->setFocus();
}

CKelvaroDlg::~CKelvaroDlg() = default;

void CKelvaroDlg::ConnectControls() {
    connect(Control<QPushButton>(kIdBrowseInput), &QPushButton::clicked, this, &CKelvaroDlg::OnBrowseInput);
    connect(Control<QPushButton>(kIdBrowseOutput), &QPushButton::clicked, this, &CKelvaroDlg::OnBrowseOutput);
    connect(Control<QPushButton>(kIdOk), &QPushButton::clicked, this, &CKelvaroDlg::OnProcess);
    connect(Control<QPushButton>(kIdPreview), &QPushButton::clicked, this, &CKelvaroDlg::OnPreview);
    connect(Control<QPushButton>(kIdCancel), &QPushButton::clicked, this, &CKelvaroDlg::reject);
    connect(Control<QPushButton>(kIdStop), &QPushButton::clicked, this, &CKelvaroDlg::OnStop);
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

void CKelvaroDlg::DoDataExchange(bool bSaveAndValidate) {
    if (bSaveAndValidate) {
        m_strInput = ExpandHome(m_fieldInput.Path());
        m_strOutput = ExpandHome(m_fieldOutput.Path());
        m_nCollision = RadioIndex(kIdOverwrite);
        m_bDateTaken = Control<QCheckBox>(kIdDateTaken)->isChecked();
    } else {
        // "~/Photos" stays as typed when it was what the member came from.
        for (auto [pField, pstrPath] :
             {std::pair{&m_fieldInput, &m_strInput}, std::pair{&m_fieldOutput, &m_strOutput}}) {
            if (ExpandHome(pField->Path()) != *pstrPath) {
                pField->SetPath(*pstrPath);
            }
        }
        SetRadioIndex(kIdOverwrite, m_nCollision);
        Control<QCheckBox>(kIdDateTaken)->setChecked(m_bDateTaken);
    }
}

void CKelvaroDlg::SetStatus(const std::string& strText) {
    m_strStatus = strText;
    m_bStatusPending = true;
    // Setting a line edit's text lays the text out: during a run only what will be painted is set.
    if (!m_run.Running()) {
        ShowRunState(true);
    }
}

void CKelvaroDlg::ShowRunState(bool bNow) {
    const auto now = CThrottle::Clock::now();
    if (!m_throttleShown.Due(now, bNow)) {
        return;
    }
    m_model.Flush();
    if (m_bStatusPending) {
        m_bStatusPending = false;
        m_editStatus->setText(QString::fromUtf8(m_strStatus));
    }
    if (m_bProgressPending && m_throttleProgress.Due(now, bNow)) {
        m_bProgressPending = false;
        auto* pBar = Control<QProgressBar>(kIdProgress);
        pBar->setValue(m_progress.Percent());
        pBar->setFormat(QString::fromStdString(ProgressBarText(m_progress)));
        pBar->setAccessibleDescription(pBar->format());  // the bar's text, for a screen reader
        setWindowTitle(QString::fromStdString(ProgressTitle(m_progress, m_strTitle)));
    }
}

void CKelvaroDlg::ShowProgress(const CRunProgress& progress) {
    m_progress = progress;
    m_bProgressPending = true;
    if (!progress.bRunning) {
        ShowRunState(true);  // the last state of a run: full at "Done!", or "Stopped"
    }
}

void CKelvaroDlg::RawPump() {
    // The mouse and the keyboard work at every poll point, within a large file too: Stop,
    // Close, Escape, Tab and Space on Stop reach the run at once. Enter is kept from the
    // buttons (eventFilter), and Process and the Folder buttons are off.
    ShowRunState(false);
    QCoreApplication::processEvents();
}

void CKelvaroDlg::AppPump() {
    ShowRunState(false);
    QCoreApplication::processEvents();
}

bool CKelvaroDlg::eventFilter(QObject* pObject, QEvent* pEvent) {
    // Installed for a run's length, to keep Enter from the dialog's buttons.
    if (!m_run.TakesEnter() && pEvent->type() == QEvent::KeyPress &&
        IsEnterKey(static_cast<QKeyEvent*>(pEvent)->key())) {
        // Only this dialog's keys: an About box opened from the pump handles its own.
        const auto* pWidget = qobject_cast<QWidget*>(pObject);
        if (pWidget != nullptr && pWidget->window() == this) {
            return true;
        }
    }
    return CTemplateDlg::eventFilter(pObject, pEvent);
}

void CKelvaroDlg::OnProcess() {
    OnRun(false);
}

void CKelvaroDlg::OnPreview() {
    OnRun(true);
}

void CKelvaroDlg::OnRun(bool bPreview) {
    if (!m_run.StartRun()) {
        return;
    }
    // Stop takes the focus for the run, so that a keyboard user can reach it at once (Space
    // presses it), and the focus goes back where it was when the run ends, unless the user has
    // moved it meanwhile. Stop takes it before Process is disabled, which would hand it to Close.
    QPushButton* pStop = Control<QPushButton>(kIdStop);
    struct CRunScope {
        CKelvaroDlg& dlg;
        QPushButton* pStop;
        QPointer<QWidget> pBefore;
        ~CRunScope() {
            const bool bClose = dlg.m_run.EndRun();
            qApp->removeEventFilter(&dlg);
            // The run's last lines and status reach the controls, to be painted once the handler returns.
            dlg.m_model.Hold(false);
            dlg.ShowRunState(true);
            dlg.EnableRunControls(true);
            if (pBefore != nullptr && dlg.focusWidget() == pStop) {
                pBefore->setFocus();
            }
            if (bClose) {
                dlg.CTemplateDlg::reject();
            }
        }
    } scope{*this, pStop, focusWidget()};
    qApp->installEventFilter(this);
    m_model.Hold(true);
    m_throttleShown.MarkShown(CThrottle::Clock::now());
    m_throttleProgress.Reset();
    // Each run starts from an empty bar; one that does not start leaves it empty.
    Control<QProgressBar>(kIdProgress)->setValue(0);
    Control<QProgressBar>(kIdProgress)->setFormat(QString());
    Control<QProgressBar>(kIdProgress)->setAccessibleDescription(QString());
    pStop->setFocus();
    EnableRunControls(false);

    CSortEngine engine(*this, m_fs);
    bPreview ? engine.Preview() : engine.Sort();
    if (const std::string strStatus = CRunControls::NotStartedStatus(engine.Summary(), m_strInput, m_strOutput);
        !strStatus.empty()) {
        SetStatus(strStatus);
    }
    // A long run in the background: its end is told where the user looks meanwhile.
    if (engine.Summary().bStarted && !isActiveWindow() && s_notify) {
        s_notify(QString::fromStdString(m_strTitle),
                 QString::fromUtf8(CRunControls::EndOfRunText(m_log.Lines(), bPreview)));
    }
}

void CKelvaroDlg::OnOpenOutput() {
    const std::string strOutput = ExpandHome(m_fieldOutput.Path());
    bool bFolder = false;
    if (strOutput.empty() || m_fs.IsFolder(strOutput, bFolder) || !bFolder) {
        SetStatus("The output folder does not exist yet");
        return;
    }
    // A URL of the path's own bytes, whatever they are; a relative one from where the program runs.
    QByteArray bytes = QByteArray::fromStdString(strOutput);
    if (!bytes.startsWith('/')) {
        bytes = QFile::encodeName(QDir::currentPath()) + '/' + bytes;
    }
    if (!s_openFolder || !s_openFolder(QUrl::fromEncoded("file://" + bytes.toPercentEncoding("/")))) {
        SetStatus("Cannot open the output folder");
    }
}

void CKelvaroDlg::reject() {
    // During a run the window stays until the run has stopped (CRunScope closes it).
    if (m_run.Close(*this)) {
        CTemplateDlg::reject();
    }
}

void CKelvaroDlg::EnableRunControls(bool bEnable) {
    for (const int nId : CRunControls::kOffDuringRun) {
        Control<QWidget>(nId)->setEnabled(bEnable);
    }
}

void CKelvaroDlg::OnStop() {
    m_bStop = true;
}

std::optional<std::string> CKelvaroDlg::ChooseFolder(const CPathField& field, const QString& strCaption) {
    bool bFolder = false;
    std::string strStart = ExpandHome(field.Path());
    if (strStart.empty() || m_fs.IsFolder(strStart, bFolder) || !bFolder) {
        strStart = HomeFolder();
    }
    const QUrl url = s_chooseFolder(this, strCaption, FolderUrl(strStart));
    if (url.isEmpty()) {
        return std::nullopt;
    }
    // A chooser that lists a name it cannot encode hands back another name: never take a
    // folder the user did not choose.
    const std::optional<std::string> path = LocalPath(url);
    if (!path || m_fs.IsFolder(*path, bFolder) || !bFolder) {
        SetStatus("The chosen folder cannot be found under its name: " +
                  (path ? QuotePath(*path) : url.toDisplayString().toStdString()));
        return std::nullopt;
    }
    return path;
}

void CKelvaroDlg::SetFields(const CFieldChange& change) {
    if (change.input) {
        m_fieldInput.SetPath(*change.input);
    }
    if (change.output) {
        m_fieldOutput.SetPath(*change.output);
    }
}

void CKelvaroDlg::OnBrowseInput() {
    if (const std::optional<std::string> path = ChooseFolder(m_fieldInput, tr("Input root folder"))) {
        SetFields(CFieldChange::FolderChosen(CFieldChange::EButton::Input, *path));
    }
}

void CKelvaroDlg::OnBrowseOutput() {
    if (const std::optional<std::string> path = ChooseFolder(m_fieldOutput, tr("Output folder"))) {
        SetFields(CFieldChange::FolderChosen(CFieldChange::EButton::Output, *path));
    }
}

void CKelvaroDlg::dragEnterEvent(QDragEnterEvent* pEvent) {
    if (m_run.TakesFolders() && pEvent->mimeData() != nullptr && FirstLocalPath(*pEvent->mimeData())) {
        pEvent->acceptProposedAction();
    }
}

void CKelvaroDlg::dropEvent(QDropEvent* pEvent) {
    if (!m_run.TakesFolders() || pEvent->mimeData() == nullptr) {
        return;
    }
    const QWidget* pTarget = childAt(pEvent->position().toPoint());
    const bool bOnOutput =
        pTarget != nullptr && (pTarget == m_fieldOutput.Edit() || m_fieldOutput.Edit()->isAncestorOf(pTarget));
    OnDropFiles(*pEvent->mimeData(), bOnOutput ? CFieldChange::EDropOn::OutputField : CFieldChange::EDropOn::Dialog);
    pEvent->acceptProposedAction();
}

void CKelvaroDlg::OnDropFiles(const QMimeData& dropped, CFieldChange::EDropOn on) {
    const std::optional<std::string> path = FirstLocalPath(dropped);
    if (!path) {
        return;
    }
    bool bFolder = false;
    SetFields(CFieldChange::Dropped(*path, !m_fs.IsFolder(*path, bFolder) && bFolder, on));
}

void CKelvaroDlg::contextMenuEvent(QContextMenuEvent* pEvent) {
    ShowContextMenu(pEvent->globalPos());
}

void CKelvaroDlg::ShowContextMenu(const QPoint& posGlobal) {
    // Opened without a loop of its own: a run goes on while the menu is open.
    auto* pMenu = new QMenu(this);
    pMenu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* pCopy = pMenu->addAction(tr("&Copy"), this, &CKelvaroDlg::OnCopySelection);
    pCopy->setShortcut(QKeySequence::Copy);
    pCopy->setEnabled(m_listLog->selectionModel()->hasSelection());
    pMenu->addAction(tr("Copy &Log"), this, &CKelvaroDlg::OnCopyLog);
    pMenu->addAction(tr("&Open Output Folder"), this, &CKelvaroDlg::OnOpenOutput);
    pMenu->addSeparator();
    pMenu->addAction(tr("&About Kelvaro..."), this, &CKelvaroDlg::OnAbout);
    pMenu->popup(posGlobal);
}

void CKelvaroDlg::OnCopySelection() {
    QModelIndexList rows = m_listLog->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (const QModelIndex& row : rows) {
        lines << row.data().toString();
    }
    if (!lines.isEmpty()) {
        QGuiApplication::clipboard()->setText(lines.join(u'\n'));
    }
}

void CKelvaroDlg::OnCopyLog() {
    QStringList lines;
    for (const std::string& strLine : m_log.Lines()) {
        lines << QString::fromUtf8(strLine);
    }
    QGuiApplication::clipboard()->setText(lines.join(u'\n'));
}

void CKelvaroDlg::OnAbout() {
    // Modeless, as the help: a run goes on while the box is open.
    if (m_pAbout == nullptr) {
        m_pAbout = new CAboutDlg(this);
        m_pAbout->setAttribute(Qt::WA_DeleteOnClose);
        m_pAbout->setWindowModality(Qt::NonModal);
    }
    ShowBox(m_pAbout);
}

void CKelvaroDlg::OnHelp() {
    if (m_pHelp == nullptr) {
        m_pHelp =
            new QMessageBox(QMessageBox::Information, tr("Kelvaro Help"),
                            QString::fromUtf8(HelpText(DateTakenAvailable(), kWhereAboutIs)), QMessageBox::Ok, this);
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
