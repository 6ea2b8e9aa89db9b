#include "front/DialogPresenter.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

#include "engine/PathText.h"
#include "engine/SortEngine.h"
#include "front/ControlIds.h"
#include "front/FolderLayout.h"
#include "front/HelpText.h"
#include "front/ProgressText.h"
#include "front/TypedPath.h"

namespace kelvaro {
namespace {

// The lines of rows (out of range left out), whole, in the log's order, one a line; nothing
// when no row is a line.
std::optional<std::string> LinesText(const CRunLog& log, std::vector<int> rows) {
    std::sort(rows.begin(), rows.end());
    std::optional<std::string> text;
    for (const int nRow : rows) {
        if (nRow >= 0 && nRow < log.Count()) {
            (text ? text->append("\n") : text.emplace()).append(log.Line(nRow));
        }
    }
    return text;
}

}  // namespace

CDialogPresenter::CDialogPresenter(CDialogView& view, const CDialogView::CTraits& traits, FClock clock)
    : m_view(view),
      m_traits(traits),
      m_clock(std::move(clock)),
      m_feed(m_log),
      m_throttleShown(kShowInterval),
      m_throttleProgress(kProgressInterval) {}

CDialogPresenter::~CDialogPresenter() = default;

void CDialogPresenter::OnInitDialog(const std::string& strTitle) {
    m_strTitle = strTitle;
    // A build that cannot read photo and video metadata does not offer to sort by it.
    m_bDateTakenOffered = CSortEngine::SortsByDateTaken();
    m_view.ShowControl(IDC_DATE_TAKEN, m_bDateTakenOffered);
    std::vector<std::string> layouts;
    for (const CFolderLayout& layout : kFolderLayouts) {
        layouts.push_back(ShownName(layout));
    }
    m_view.SetListRows(IDC_LAYOUT, layouts);
    m_feed.SetView(&m_view.LogList());
}

std::string CDialogPresenter::FieldPath(EFolderField field) const {
    std::string strPath = TypedPath(m_view.FieldText(field));
    // "~", "~/..." and, where it separates folders (Windows), "~\\...".
    if (strPath.starts_with('~') && (strPath.size() == 1 || strPath[1] == '/' || strPath[1] == WrittenSeparator())) {
        if (const std::string strHome = m_view.HomeFolder(); !strHome.empty()) {
            return strHome + strPath.substr(1);
        }
    }
    return strPath;
}

void CDialogPresenter::UpdateData(bool bSaveAndValidate) {
    if (bSaveAndValidate) {
        m_state.m_strInput = FieldPath(EFolderField::Input);
        m_state.m_strOutput = FieldPath(EFolderField::Output);
        const CDialogView::CChoices choices = m_view.Choices();
        m_state.m_nCollision = choices.nCollision;
        m_state.m_bDateTaken = choices.bDateTaken;
        m_state.m_nLayout = choices.nLayout;
        m_state.m_bMediaOnly = choices.bMediaOnly;
        return;
    }
    for (auto [field, pstrPath] :
         {std::pair{EFolderField::Input, &m_state.m_strInput}, std::pair{EFolderField::Output, &m_state.m_strOutput}}) {
        if (FieldPath(field) != *pstrPath) {
            m_view.SetFieldText(field, *pstrPath);
        }
    }
    m_view.SetChoices({m_state.m_nCollision, m_state.m_bDateTaken, m_state.m_nLayout, m_state.m_bMediaOnly});
}

void CDialogPresenter::SetStatus(const std::string& strText) {
    m_strStatus = strText;
    m_bStatusPending = true;
    // Setting a control's text lays the text out: during a run only what will be painted is set.
    if (!m_run.Running()) {
        ShowRunState(true);
    }
}

void CDialogPresenter::ShowProgress(const CRunProgress& progress) {
    m_progress = progress;
    m_bProgressPending = true;
    if (!progress.bRunning) {
        ShowRunState(true);  // the last state of a run: full at "Done!", or "Stopped"
    }
}

void CDialogPresenter::ShowRunState(bool bNow) {
    const auto now = m_clock();
    if (!m_throttleShown.Due(now, bNow)) {
        return;
    }
    m_feed.Flush();
    if (m_bStatusPending) {
        m_bStatusPending = false;
        m_view.ShowStatus(m_strStatus);
    }
    if (m_bProgressPending && m_throttleProgress.Due(now, bNow)) {
        m_bProgressPending = false;
        m_view.ShowProgress(m_progress, ProgressBarText(m_progress), ProgressTitle(m_progress, m_strTitle));
    }
}

void CDialogPresenter::RawPump() {
    // The mouse and the keyboard work at every poll point, within a large file too: Stop, Close,
    // Escape, Tab and Space on Stop reach the run at once. Enter is kept from the buttons (the
    // view asks TakesEnter), and Process and the Folder buttons are off.
    ShowRunState(false);
    m_view.Pump();
}

void CDialogPresenter::AppPump() {
    ShowRunState(false);
    m_view.Pump();
}

void CDialogPresenter::OnRun(bool bPreview) {
    if (!m_run.StartRun()) {
        return;
    }
    // Stop takes the focus for the run, so that a keyboard user reaches it at once (Space presses
    // it, Escape closes), and the focus goes back where it was when the run ends, unless the user
    // moved it meanwhile. Stop takes it before Process is disabled, which would hand it to Close.
    struct CRunScope {
        CDialogPresenter& presenter;
        int nFocusBefore;
        ~CRunScope() { presenter.EndRun(nFocusBefore); }
    } scope{*this, m_view.FocusedControl()};
    m_view.FocusControl(IDC_STOP);
    EnableRunControls(false);
    m_feed.Hold(true);
    m_throttleShown.MarkShown(m_clock());
    m_throttleProgress.Reset();
    m_bProgressPending = false;
    // Each run starts from an empty bar; one that does not start leaves it empty.
    m_view.ClearProgress();

    CSortEngine engine(*this);
    bPreview ? engine.Preview() : engine.Sort();
    if (!bPreview && engine.Summary().bStarted) {
        m_strRanInto = m_state.m_strOutput;
    }
    if (const std::string strStatus =
            CRunControls::NotStartedStatus(engine.Summary(), m_state.m_strInput, m_state.m_strOutput);
        !strStatus.empty()) {
        SetStatus(strStatus);
    }
    // A long run in the background: its end is told where the user looks meanwhile.
    if (engine.Summary().bStarted && !m_view.IsInFront()) {
        m_view.TellRunEnded(m_strTitle, CRunControls::EndOfRunText(m_log.Lines(), bPreview));
    }
}

void CDialogPresenter::EndRun(int nFocusBefore) {
    const bool bClose = m_run.EndRun();
    // The run's last lines and status reach the controls, to be painted once the handler returns.
    m_feed.Hold(false);
    ShowRunState(true);
    EnableRunControls(true);
    if (nFocusBefore != 0 && m_view.FocusedControl() == IDC_STOP) {
        m_view.FocusControl(nFocusBefore);
    }
    if (bClose) {
        m_view.CloseWindow();
    }
}

void CDialogPresenter::EnableRunControls(bool bEnable) {
    for (const int nId : CRunControls::kOffDuringRun) {
        m_view.EnableControl(nId, bEnable);
    }
    m_view.AcceptDrops(bEnable);
}

void CDialogPresenter::OnStop() {
    m_state.m_bStop = true;
}

void CDialogPresenter::OnClose() {
    if (m_run.Close(m_state)) {
        m_view.CloseWindow();
        return;
    }
    m_view.ShowClosing();
}

void CDialogPresenter::SetFields(const CFieldChange& change) {
    if (change.input) {
        m_view.SetFieldText(EFolderField::Input, *change.input);
    }
    if (change.output) {
        m_view.SetFieldText(EFolderField::Output, *change.output);
    }
}

void CDialogPresenter::OnBrowse(EFolderField field) {
    // The buttons are off during a run; a click that waited in the queue as the run started is not.
    if (!m_run.TakesFolders()) {
        return;
    }
    std::string strStart = FieldPath(field);
    if (strStart.empty() || !CSortEngine::IsFolder(strStart)) {
        strStart = m_view.HomeFolder();
    }
    const std::optional<std::string> chosen = m_view.ChooseFolder(field, strStart);
    if (!chosen) {
        return;
    }
    // A chooser that lists a name it cannot encode hands back another name: never take a folder
    // the user did not choose.
    if (!CSortEngine::IsFolder(*chosen)) {
        SetStatus("The chosen folder cannot be found under its name: " + QuotePath(*chosen));
        return;
    }
    SetFields(CFieldChange::FolderChosen(field, *chosen));
}

bool CDialogPresenter::OnDrop(const std::string& strPath, CFieldChange::EDropOn on) {
    if (!m_run.TakesFolders()) {
        return false;
    }
    SetFields(CFieldChange::Dropped(strPath, CSortEngine::IsFolder(strPath), on));
    return true;
}

void CDialogPresenter::OnOpenOutput() {
    // Where the copies are: the folder the last run wrote to, whatever the field says by now;
    // before any run, the folder the field names.
    const std::string strOutput = m_strRanInto.empty() ? FieldPath(EFolderField::Output) : m_strRanInto;
    if (strOutput.empty() || !CSortEngine::IsFolder(strOutput)) {
        SetStatus("The output folder does not exist yet");
        return;
    }
    if (!m_view.OpenFolder(strOutput)) {
        SetStatus("Cannot open the output folder: " + QuotePath(strOutput));
    }
}

void CDialogPresenter::OnHelp() {
    m_view.ShowHelp(HelpText(m_bDateTakenOffered, m_traits.pszWhereAboutIs));
}

std::vector<CDialogPresenter::CMenuItem> CDialogPresenter::LogMenu() const {
    // A menu's loop would hold the run until it closed: then there is none during one (the list's
    // Ctrl+C copies meanwhile).
    if (m_run.Running() && m_traits.bMenuHoldsARun) {
        return {};
    }
    std::vector<CMenuItem> items{{ECommand::Copy, "&Copy", "Ctrl+C", !m_view.SelectedLogRows().empty()}};
    if (m_traits.bCopyLog) {
        items.push_back({ECommand::CopyLog, "Copy &Log"});
    }
    items.push_back({ECommand::OpenOutput, "&Open Output Folder"});
    if (m_traits.bAboutInLogMenu) {
        items.push_back({ECommand::About, "&About Kelvaro...", nullptr, true, true});
    }
    return items;
}

void CDialogPresenter::OnCommand(ECommand command) {
    switch (command) {
        case ECommand::Copy:
            if (const std::optional<std::string> text = LinesText(m_log, m_view.SelectedLogRows())) {
                m_view.CopyText(*text);
            }
            break;
        case ECommand::CopyLog: {
            std::vector<int> rows(static_cast<std::size_t>(m_log.Count()));
            std::iota(rows.begin(), rows.end(), 0);
            m_view.CopyText(LinesText(m_log, std::move(rows)).value_or(""));
            break;
        }
        case ECommand::OpenOutput:
            OnOpenOutput();
            break;
        case ECommand::About:
            m_view.ShowAbout();
            break;
    }
}

}  // namespace kelvaro
