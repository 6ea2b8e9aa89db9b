#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>

#include "engine/RunLog.h"
#include "engine/RunProgress.h"
#include "engine/RunState.h"
#include "engine/SortHost.h"
#include "front/FieldChange.h"
#include "front/RunControls.h"
#include "front/Throttle.h"
#include "platform/FileSystem.h"
#include "ui/LogModel.h"
#include "ui/PathField.h"
#include "ui/TemplateDlg.h"

class QContextMenuEvent;
class QDragEnterEvent;
class QDropEvent;
class QLineEdit;
class QListView;
class QMimeData;
class QUrl;

namespace kelvaro {

// The main dialog: the two folder fields, the collision choice, the log list and the status
// line, and the buttons that start, stop and end work. It owns the run state and hosts every
// run the Process button starts; the run's log lines and status text appear as it goes.
// While a run goes on, Process, both Folder buttons, both fields, the choices and drops are off;
// Stop and Close work.
// The focus is on Stop while a run goes on, Tab moves it, and Enter does nothing. Close (the
// button, Escape, the close box) during a run stops the run at its next poll point and then
// closes the window: nothing goes on copying unseen.
// During a run the log list and the status line are brought up to date at most every 50 ms
// (at a pump) and at the run's end, so that the window paints a few times a second rather
// than at every pump; the pumps still handle every waiting event each time.
class CKelvaroDlg : public CTemplateDlg, public CSortHost, public CRunState {
    Q_OBJECT

public:
    explicit CKelvaroDlg(QWidget* pParent = nullptr);
    ~CKelvaroDlg() override;

    // Transfers between the controls and the members: true reads the two fields, the
    // collision choice and the date-taken check box into m_strInput, m_strOutput, m_nCollision
    // and m_bDateTaken (only a run does that, as it starts), a leading "~" or "~/" meaning the home folder; false
    // writes all four back to the controls, leaving a field alone that already names its member's folder. A Folder
    // choice or a drop sets only the fields it names and goes through neither, so it never brings back a value the user
    // has since changed.
    void DoDataExchange(bool bSaveAndValidate);

    CRunState& RunState() override { return *this; }
    void UpdateData(bool bSaveAndValidate) override { DoDataExchange(bSaveAndValidate); }
    CRunLog& Log() override { return m_log; }
    void SetStatus(const std::string& strText) override;
    void RawPump() override;
    void AppPump() override;
    bool WantsProgress() const override { return true; }
    void ShowProgress(const CRunProgress& progress) override;

    bool IsRunning() const { return m_run.Running(); }

    // Ends the dialog; during a run, stops the run first and ends the dialog once it has returned.
    void reject() override;

    // Asks for a folder, starting at urlStart (a local folder); returns the chosen folder as a
    // URL, which keeps a name's bytes where a string could not, or an empty URL when the user
    // cancelled. The desktop's own chooser where the platform offers one, else Qt's.
    // Replaceable so that tests can answer it.
    static std::function<QUrl(QWidget* pParent, const QString& strCaption, const QUrl& urlStart)> s_chooseFolder;
    // Opens a folder in the desktop's file manager. Replaceable so that tests can see it.
    static std::function<bool(const QUrl& urlFolder)> s_openFolder;
    // Tells the user that a run ended while the window was not in front: a desktop notification
    // where a notification service runs, else nothing. Replaceable so that tests can see it.
    static std::function<void(const QString& strTitle, const QString& strText)> s_notify;

protected:
    void contextMenuEvent(QContextMenuEvent* pEvent) override;
    void dragEnterEvent(QDragEnterEvent* pEvent) override;
    void dropEvent(QDropEvent* pEvent) override;
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    void ConnectControls();
    void OnProcess();
    void OnPreview();
    // Process and Preview: the same run, writing or not.
    void OnRun(bool bPreview);
    // The output folder as the field names it, in the file manager.
    void OnOpenOutput();
    void OnStop();
    void OnBrowseInput();
    void OnBrowseOutput();
    // Asks for the folder of field, starting at the folder it names (else the home folder).
    // The chosen folder's path, byte for byte; nothing when the user cancelled, or when the
    // chooser's answer names no folder (a name it could not hand back exactly): the status
    // line then says so.
    std::optional<std::string> ChooseFolder(const CPathField& field, const QString& strCaption);
    // A drop on the output field sets only that field; anywhere else, see CFieldChange::Dropped.
    void OnDropFiles(const QMimeData& dropped, CFieldChange::EDropOn on);
    // What a Folder choice or a drop sets, into the fields it names.
    void SetFields(const CFieldChange& change);
    // The selected log lines, whole, one a line, to the clipboard.
    void OnCopySelection();
    // Every log line, whole.
    void OnCopyLog();
    // Copy, Copy Log, Open Output Folder and About, at a point on the screen.
    void ShowContextMenu(const QPoint& posGlobal);
    // The About box and the help: modeless, one of each at a time, so that a run goes on
    // while they are open (a box with a loop of its own would hold the run until it closed).
    void OnAbout();
    void OnHelp();
    void ShowBox(QWidget* pBox);
    // What a run reads as it starts, and the buttons that would feed or start another: off while a
    // run goes on.
    void EnableRunControls(bool bEnable);
    // Hands the log's held lines and the latest status text to their controls, when bNow or
    // when they were last handed over 50 ms ago or more.
    void ShowRunState(bool bNow);

    QIcon m_hIcon;
    QListView* m_listLog;
    QLineEdit* m_editStatus;

    CRunLog m_log;
    CLogModel m_model;
    CFileSystem m_fs;
    CPathField m_fieldInput;
    CPathField m_fieldOutput;
    CRunControls m_run;
    std::string m_strStatus;  // the status text the status line does not show yet
    bool m_bStatusPending = false;
    CThrottle m_throttleShown;  // the run's state handed to the controls
    CRunProgress m_progress;    // the latest progress of the run, not yet shown when pending
    bool m_bProgressPending = false;
    CThrottle m_throttleProgress;
    std::string m_strTitle;  // the window's title without a percent
    QPointer<QDialog> m_pAbout;
    QPointer<QMessageBox> m_pHelp;
};

}  // namespace kelvaro
