#pragma once

#include <QIcon>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "front/DialogPresenter.h"
#include "front/DialogView.h"
#include "ui/LogModel.h"
#include "ui/PathField.h"
#include "ui/TemplateDlg.h"

class QContextMenuEvent;
class QDragEnterEvent;
class QDropEvent;
class QLineEdit;
class QListView;
class QUrl;

namespace kelvaro {

// The main dialog in Qt widgets: the two folder fields, the choices, the log list and
// the status line, and the buttons that start, stop and end work. What they do, and what a run
// shows, its presenter decides (CDialogPresenter: it owns the run state and the log and hosts
// every run); the dialog makes and reads the widgets, pumps Qt's events, and opens the choosers,
// the menu and the boxes, none of which holds a run (the menu and the boxes have no loop of their
// own). A long log line is shortened in its paths to fit the list, with the whole line as its tip.
class CKelvaroDlg : public CTemplateDlg, private CDialogView {
    Q_OBJECT

public:
    explicit CKelvaroDlg(QWidget* pParent = nullptr);
    ~CKelvaroDlg() override;

    CRunState& RunState() { return m_presenter.RunState(); }
    CRunLog& Log() { return m_presenter.Log(); }
    // Between the controls and the run state, as CDialogPresenter::UpdateData.
    void UpdateData(bool bSaveAndValidate) { m_presenter.UpdateData(bSaveAndValidate); }
    bool IsRunning() const { return m_presenter.Running(); }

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
    // Keeps Enter from the dialog's buttons while the presenter takes none (during a run).
    bool eventFilter(QObject* pObject, QEvent* pEvent) override;

private:
    void ConnectControls();
    // The log's menu as the presenter has it, at a point on the screen.
    void ShowContextMenu(const QPoint& posGlobal);
    void ShowBox(QWidget* pBox);

    // CDialogView: the widgets behind the presenter.
    std::string FieldText(EFolderField field) const override;
    void SetFieldText(EFolderField field, const std::string& strText) override;
    CChoices Choices() const override;
    void SetChoices(const CChoices& choices) override;
    void SetListRows(int nId, const std::vector<std::string>& rows) override;
    void ShowControl(int nId, bool bShow) override;
    void EnableControl(int nId, bool bEnable) override;
    int FocusedControl() const override;
    void FocusControl(int nId) override;
    CLogView& LogList() override { return m_model; }
    std::vector<int> SelectedLogRows() const override;
    void ShowStatus(const std::string& strText) override;
    void ShowProgress(const CRunProgress& progress, const std::string& strText, const std::string& strTitle) override;
    void ClearProgress() override;
    void Pump() override;
    std::optional<std::string> ChooseFolder(EFolderField field, const std::string& strStart) override;
    std::string HomeFolder() const override;
    bool OpenFolder(const std::string& strFolder) override;
    void CopyText(const std::string& strText) override;
    void ShowHelp(const std::string& strText) override;
    void ShowAbout() override;
    bool IsInFront() const override { return isActiveWindow(); }
    void TellRunEnded(const std::string& strTitle, const std::string& strText) override;
    void CloseWindow() override { CTemplateDlg::reject(); }

    CPathField& Field(EFolderField field) { return field == EFolderField::Input ? m_fieldInput : m_fieldOutput; }
    const CPathField& Field(EFolderField field) const {
        return field == EFolderField::Input ? m_fieldInput : m_fieldOutput;
    }

    CDialogPresenter m_presenter;
    QIcon m_hIcon;
    QListView* m_listLog;
    QLineEdit* m_editStatus;
    CLogModel m_model;
    CPathField m_fieldInput;
    CPathField m_fieldOutput;
    QPointer<QDialog> m_pAbout;
    QPointer<QMessageBox> m_pHelp;
};

}  // namespace kelvaro
