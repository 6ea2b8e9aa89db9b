// The main dialog's behaviour, once for both toolkits: the presenter over a view that records
// what it is told, running real runs on a temporary tree. The dialogs' own tests show the same
// through their real controls, and what only their toolkit can get wrong.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "front/CollisionChoice.h"
#include "front/ControlIds.h"
#include "front/DialogPresenter.h"
#include "front/FolderLayout.h"
#include "front/LogView.h"
#include "support/CaseName.h"
#include "support/ScriptedHost.h"
#include "support/SortFixture.h"

namespace kelvaro {
namespace {

// The collision choices' radio buttons.
constexpr int kIdOverwrite = CollisionButtonId(kCollisionOverwrite);
constexpr int kIdAutoRename = CollisionButtonId(kCollisionAutoRename);
constexpr int kIdSkipIdentical = CollisionButtonId(kCollisionSkipIdentical);

const char* ControlName(int nId) {
    static const std::map<int, const char*> kNames{{IDOK, "Process"},
                                                   {IDC_PREVIEW, "Preview"},
                                                   {IDC_BROWSE_INPUT, "FolderIn"},
                                                   {IDC_BROWSE_OUTPUT, "FolderOut"},
                                                   {IDC_INPUT, "Input"},
                                                   {IDC_OUTPUT, "Output"},
                                                   {IDC_DATE_TAKEN, "DateTaken"},
                                                   {IDC_LAYOUT, "Layout"},
                                                   {IDC_MEDIA_ONLY, "MediaOnly"},
                                                   {kIdOverwrite, "Overwrite"},
                                                   {kIdAutoRename, "AutoRename"},
                                                   {kIdSkipIdentical, "SkipIdentical"},
                                                   {IDC_STOP, "Stop"},
                                                   {IDCANCEL, "Close"},
                                                   {IDC_LOG, "Log"}};
    const auto it = kNames.find(nId);
    return it != kNames.end() ? it->second : "?";
}

// A dialog that shows what the presenter tells it and answers as a test scripts it. Paths below
// the test's tree are shown with "@" for the tree.
class CFakeView : public CDialogView, public CLogView {
public:
    explicit CFakeView(std::string strTree) : m_strTree(std::move(strTree)) {}

    // What the user sees, by name: "input", "output", "status", "log" (its rows, " | " between),
    // "disabled" (the controls that are off), "focus", "drops", "window" (what Close did), "asked"
    // (where the chooser opened), "opened", "told".
    std::map<std::string, std::string> Shown() const {
        std::string strDisabled;
        for (const auto& [nId, bEnabled] : m_enabled) {
            if (!bEnabled) {
                strDisabled += std::string(strDisabled.empty() ? "" : " ") + ControlName(nId);
            }
        }
        std::string strLog;
        for (const std::string& strRow : m_rows) {
            strLog += (strLog.empty() ? "" : " | ") + strRow;
        }
        return {{"input", Tree(m_fields[0])},
                {"output", Tree(m_fields[1])},
                {"status", Tree(m_strStatus)},
                {"log", strLog},
                {"disabled", strDisabled},
                {"focus", ControlName(m_nFocus)},
                {"drops", m_bDrops ? "on" : "off"},
                {"window", m_strWindow},
                {"asked", Tree(m_strAsked)},
                {"opened", Tree(m_strOpened)},
                {"told", m_strTold}};
    }

    std::string Tree(std::string strText) const {
        for (std::size_t n = strText.find(m_strTree); n != std::string::npos; n = strText.find(m_strTree, n)) {
            strText.replace(n, m_strTree.size(), "@");
        }
        return strText;
    }

    // The controls.
    std::string FieldText(EFolderField field) const override { return m_fields[Index(field)]; }
    void SetFieldText(EFolderField field, const std::string& strText) override { m_fields[Index(field)] = strText; }
    CChoices Choices() const override { return m_choices; }
    void SetChoices(const CChoices& choices) override { m_choices = choices; }
    void SetListRows(int nId, const std::vector<std::string>& rows) override { m_lists[nId] = rows; }
    void ShowControl(int nId, bool bShow) override { m_shown[nId] = bShow; }
    void EnableControl(int nId, bool bEnable) override { m_enabled[nId] = bEnable; }
    void AcceptDrops(bool bAccept) override { m_bDrops = bAccept; }
    int FocusedControl() const override { return m_nFocus; }
    void FocusControl(int nId) override { m_nFocus = nId; }
    CLogView& LogList() override { return *this; }
    std::vector<int> SelectedLogRows() const override { return m_selected; }
    void ShowStatus(const std::string& strText) override {
        m_strStatus = strText;
        m_shownNow.insert("status");
    }
    void ShowProgress(const CRunProgress& /*progress*/, const std::string& strText,
                      const std::string& strTitle) override {
        m_strBar = strText;
        m_strTitle = strTitle;
        m_shownNow.insert("bar");
    }
    void ClearProgress() override { m_strBar.clear(); }
    void Pump() override {
        m_pumped.push_back(std::move(m_shownNow));
        m_shownNow.clear();
        if (m_onPump) {
            m_onPump(static_cast<int>(m_pumped.size()));
        }
    }

    // The choosers, boxes and services.
    std::optional<std::string> ChooseFolder(EFolderField /*field*/, const std::string& strStart) override {
        m_strAsked = strStart.empty() ? "(where the chooser opens)" : strStart;
        return m_chosen;
    }
    std::string HomeFolder() const override { return m_strHome; }
    bool OpenFolder(const std::string& strFolder) override {
        m_strOpened = strFolder;
        return m_bOpens;
    }
    void CopyText(const std::string& strText) override { m_strCopied = strText; }
    void ShowHelp(const std::string& strText) override { m_strHelp = strText; }
    void ShowAbout() override { ++m_nAbout; }
    bool IsInFront() const override { return m_bInFront; }
    void TellRunEnded(const std::string& strTitle, const std::string& strText) override {
        m_strTold = strTitle + ": " + strText;
    }
    void CloseWindow() override { m_strWindow += m_strWindow.empty() ? "closed" : ", closed"; }
    void ShowClosing() override { m_strWindow += m_strWindow.empty() ? "closing" : ", closing"; }

    // The log list: the rows as told, with the log's text at the time.
    void ResetRows() override {
        Rows([&] { m_rows.clear(); });
    }
    void InsertRows(int nFirst, int nLast) override {
        Rows([&] {
            for (int n = nFirst; n <= nLast; ++n) {
                m_rows.insert(m_rows.begin() + n, m_pLog->Line(n));
            }
        });
    }
    void DeleteRow(int nRow) override {
        Rows([&] { m_rows.erase(m_rows.begin() + nRow); });
    }
    void UpdateRows(int nFirst, int nLast) override {
        Rows([&] {
            for (int n = nFirst; n <= nLast; ++n) {
                m_rows[static_cast<std::size_t>(n)] = m_pLog->Line(n);
            }
        });
    }
    void SelectRow(int /*nRow*/) override {}
    void ScrollToRow(int /*nRow*/) override {}

    const CRunLog* m_pLog = nullptr;
    std::string m_strTree;
    std::string m_fields[2];
    CChoices m_choices{kCollisionAutoRename, false};
    std::map<int, std::vector<std::string>> m_lists;
    std::map<int, bool> m_enabled;
    std::map<int, bool> m_shown;
    int m_nFocus = IDOK;
    bool m_bDrops = true;
    std::vector<std::string> m_rows;
    std::vector<int> m_selected;
    std::string m_strStatus;
    std::string m_strBar;
    std::string m_strTitle;
    std::string m_strWindow;
    std::optional<std::string> m_chosen;
    std::string m_strAsked;
    std::string m_strHome;
    bool m_bOpens = true;
    std::string m_strOpened;
    std::string m_strCopied;
    std::string m_strHelp;
    int m_nAbout = 0;
    bool m_bInFront = true;
    std::string m_strTold;
    // What was handed over before each pump ("log", "status", "bar"), and since the last one.
    std::vector<std::set<std::string>> m_pumped;
    std::set<std::string> m_shownNow;
    std::function<void(int nPump)> m_onPump;

private:
    static std::size_t Index(EFolderField field) { return field == EFolderField::Input ? 0 : 1; }
    template <class F>
    void Rows(F change) {
        change();
        m_shownNow.insert("log");
    }
};

// A presenter over a fake view, on a temporary tree in UTC, with a clock the test moves.
class CPresenterFixture : public ::testing::Test {
protected:
    explicit CPresenterFixture(const CDialogView::CTraits& traits = {})
        : m_view(TreeOf(m_tree)), m_presenter(m_view, traits, [this] { return m_now; }) {
        m_view.m_strHome = m_tree.Path("home");
        m_view.m_pLog = &m_presenter.Log();
        m_presenter.RunState().m_nPumpMillis = test::kWalkPumpsOnly;
        m_presenter.OnInitDialog("Sort into DATE folders");
        m_presenter.UpdateData(false);
    }

    // The tree's root as its paths begin with it, so that "@/in" stands for Path("in").
    static std::string TreeOf(const test::CTempTree& tree) {
        const std::string strIn = tree.Path("in");
        return strIn.substr(0, strIn.size() - 3);
    }
    // "@" in a text as the tree.
    std::string Path(const std::string& strText) const {
        std::string strPath = strText;
        if (const std::size_t n = strPath.find('@'); n != std::string::npos) {
            strPath.replace(n, 1, m_view.m_strTree);
        }
        return strPath;
    }

    test::CTimeZone m_tz{"UTC0"};
    test::CTempTree m_tree;
    CFakeView m_view;
    CThrottle::Clock::time_point m_now{};
    CDialogPresenter m_presenter;
};

// One thing the user does, at a time: 0 outside a run, in the order given; n at the run's nth
// pump (the walk pumps after every fourth file and after a folder's files).
struct CStep {
    int nAt;
    const char* pszEvent;
    const char* pszArg = "";
};

struct CLifeCase {
    const char* pszName;
    friend void PrintTo(const CLifeCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    int nFiles;  // files of 1 May 2023 in @/in
    std::vector<CStep> steps;
    // What the view shows afterwards, by name (CFakeView::Shown); "at 1: ..." what it showed at
    // the run's first pump (disabled, focus, drops, and whether Enter and drops were taken).
    std::vector<std::pair<const char*, const char*>> shown;
};

class DialogEventTest : public CPresenterFixture, public ::testing::WithParamInterface<CLifeCase> {
protected:
    // What the user does, as both dialogs hand it on.
    void Do(const CStep& step) {
        const std::string strEvent = step.pszEvent;
        const std::string strArg = Path(step.pszArg);
        if (strEvent == "type input") {
            m_view.m_fields[0] = strArg;
        } else if (strEvent == "type output") {
            m_view.m_fields[1] = strArg;
        } else if (strEvent == "focus output") {
            m_view.m_nFocus = IDC_OUTPUT;
        } else if (strEvent == "process") {
            m_presenter.OnProcess();
        } else if (strEvent == "preview") {
            m_presenter.OnPreview();
        } else if (strEvent == "enter") {
            // The dialogs' default button, unless the presenter takes no Enter now.
            if (m_presenter.TakesEnter()) {
                m_presenter.OnProcess();
            }
        } else if (strEvent == "stop") {
            m_presenter.OnStop();
        } else if (strEvent == "close") {
            m_presenter.OnClose();
        } else if (strEvent == "drop") {
            m_presenter.OnDrop(strArg, CFieldChange::EDropOn::Dialog);
        } else if (strEvent == "drop on output") {
            m_presenter.OnDrop(strArg, CFieldChange::EDropOn::OutputField);
        } else if (strEvent == "choose input" || strEvent == "choose output") {
            m_view.m_chosen = strArg.empty() ? std::nullopt : std::optional<std::string>(strArg);
            m_presenter.OnBrowse(strEvent == "choose input" ? EFolderField::Input : EFolderField::Output);
        } else if (strEvent == "open output") {
            m_presenter.OnCommand(CDialogPresenter::ECommand::OpenOutput);
        } else if (strEvent == "open fails") {
            m_view.m_bOpens = false;
        } else if (strEvent == "behind") {
            m_view.m_bInFront = false;
        } else if (strEvent == "look") {
            const auto shown = m_view.Shown();
            m_strLook = "disabled " + shown.at("disabled") + "; focus " + shown.at("focus") + "; drops " +
                        shown.at("drops") + "; enter " + (m_presenter.TakesEnter() ? "taken" : "not taken");
        } else {
            FAIL() << "no such event: " << strEvent;
        }
    }

    std::string m_strLook;
};

TEST_P(DialogEventTest, TheViewShows) {
    for (int n = 1; n <= GetParam().nFiles; ++n) {
        m_tree.MakeFile("in/f" + std::to_string(n) + ".jpg", "x", test::kMay1);
    }
    m_tree.MakeFolder("elsewhere");
    m_view.m_onPump = [&](int nPump) {
        for (const CStep& step : GetParam().steps) {
            if (step.nAt == nPump) {
                Do(step);
            }
        }
    };
    for (const CStep& step : GetParam().steps) {
        if (step.nAt == 0) {
            Do(step);
        }
    }
    const auto shown = m_view.Shown();
    for (const auto& [pszWhat, pszShown] : GetParam().shown) {
        if (std::string(pszWhat) == "at 1") {
            EXPECT_EQ(m_strLook, pszShown) << "at the run's first pump";
        } else {
            EXPECT_EQ(shown.at(pszWhat), pszShown) << pszWhat;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Events, DialogEventTest,
    ::testing::Values(
        // A run: its controls off and the focus on Stop while it goes, the focus back after it.
        CLifeCase{
            "ARunAndItsEnd",
            10,
            {{0, "type input", "@/in"}, {0, "type output", "@/out"}, {0, "focus output"}, {0, "process"}, {1, "look"}},
            {{"at 1",
              "disabled Process FolderIn Input Output FolderOut DateTaken Preview Layout MediaOnly Overwrite "
              "AutoRename SkipIdentical; focus Stop; drops off; enter not taken"},
             {"log", "2023-05-01 (8) | Done! | Files copied: 10"},
             {"disabled", ""},
             {"focus", "Output"},
             {"drops", "on"},
             {"window", ""},
             {"told", ""}}},
        CLifeCase{"StopEndsTheRunAtThePump",
                  10,
                  {{0, "type input", "@/in"}, {0, "type output", "@/out"}, {0, "process"}, {1, "stop"}},
                  {{"log", "2023-05-01 (4) | Stopped! | Done! | Files copied: 4"}, {"window", ""}}},
        // Nothing goes on copying unseen: the run stops, then the window closes.
        CLifeCase{"CloseDuringARunStopsItThenCloses",
                  10,
                  {{0, "type input", "@/in"}, {0, "type output", "@/out"}, {0, "process"}, {1, "close"}},
                  {{"log", "2023-05-01 (4) | Stopped! | Done! | Files copied: 4"}, {"window", "closing, closed"}}},
        CLifeCase{"CloseWithoutARunClosesAtOnce", 1, {{0, "close"}}, {{"window", "closed"}}},
        // Enter, or a queued Process, during a run: no second run, the first goes on.
        CLifeCase{"EnterAndProcessDuringARunStartNoOther",
                  10,
                  {{0, "type input", "@/in"},
                   {0, "type output", "@/out"},
                   {0, "process"},
                   {1, "enter"},
                   {1, "process"},
                   {2, "enter"}},
                  {{"log", "2023-05-01 (8) | Done! | Files copied: 10"}}},
        // Queued before the run saw them: drops and Folder choices wait for no run.
        CLifeCase{"DropsAndFolderChoicesDuringARunAreNotTaken",
                  6,
                  {{0, "type input", "@/in"},
                   {0, "type output", "@/out"},
                   {0, "process"},
                   {1, "drop", "@/elsewhere"},
                   {1, "choose input", "@/elsewhere"},
                   {1, "drop on output", "@/elsewhere"}},
                  {{"input", "@/in"},
                   {"output", "@/out"},
                   {"asked", ""},
                   {"log", "2023-05-01 (4) | Done! | Files copied: 6"}}},
        CLifeCase{"ADroppedFolderSetsBothFields",
                  1,
                  {{0, "type output", "typed"}, {0, "drop", "@/in"}},
                  {{"input", "@/in"}, {"output", "@/in"}}},
        CLifeCase{"ADroppedFileSetsItsFolderAsInput",
                  1,
                  {{0, "type output", "typed"}, {0, "drop", "@/in/f1.jpg"}},
                  {{"input", "@/in"}, {"output", "typed"}}},
        CLifeCase{"ADropOnTheOutputFieldSetsOnlyIt",
                  1,
                  {{0, "type input", "typed"}, {0, "drop on output", "@/in/f1.jpg"}},
                  {{"input", "typed"}, {"output", "@/in"}}},
        CLifeCase{"TheInputChoiceSetsBothFields",
                  1,
                  {{0, "type output", "typed"}, {0, "choose input", "@/elsewhere"}},
                  {{"input", "@/elsewhere"}, {"output", "@/elsewhere"}, {"asked", "@/home"}}},
        CLifeCase{"TheOutputChoiceSetsOnlyIt",
                  1,
                  {{0, "type input", "typed"}, {0, "type output", "\"@/in\""}, {0, "choose output", "@/elsewhere"}},
                  {{"input", "typed"}, {"output", "@/elsewhere"}, {"asked", "@/in"}}},
        CLifeCase{"ACancelledChoiceChangesNothing",
                  1,
                  {{0, "type input", "~/x"}, {0, "choose input", ""}},
                  {{"input", "~/x"}, {"output", ""}, {"asked", "@/home"}, {"status", ""}}},
        // A chooser that could not hand the name back names another folder: nothing is taken.
        CLifeCase{"AChosenNameThatIsNoFolderIsNotTaken",
                  1,
                  {{0, "type input", "typed"}, {0, "choose input", "@/gone"}},
                  {{"input", "typed"}, {"status", "The chosen folder cannot be found under its name: '@/gone'"}}},
        CLifeCase{"AnEmptyInputSaysWhatToDo",
                  1,
                  {{0, "process"}},
                  {{"log", "Folder does not exist"},
                   {"status", "Name an input folder (type it, choose it with Folder, or drop it here)"},
                   {"disabled", ""}}},
        CLifeCase{"AnEmptyOutputSaysWhatToDo",
                  1,
                  {{0, "type input", "@/in"}, {0, "process"}},
                  {{"status", "Name an output folder"}}},
        // The fields keep what was typed; the status line names the folder the run looked for.
        CLifeCase{"AMissingInputIsNamed",
                  1,
                  {{0, "type input", "~/nope"}, {0, "type output", "\"@/out\""}, {0, "process"}},
                  {{"log", "Folder does not exist"},
                   {"status", "Folder does not exist: '@/home/nope'"},
                   {"input", "~/nope"},
                   {"output", "\"@/out\""}}},
        CLifeCase{"OpenOutputBeforeTheOutputExists",
                  1,
                  {{0, "type output", "@/out"}, {0, "open output"}},
                  {{"status", "The output folder does not exist yet"}, {"opened", ""}}},
        CLifeCase{"OpenOutput",
                  1,
                  {{0, "type output", "\"@/in\""}, {0, "open output"}},
                  {{"status", ""}, {"opened", "@/in"}}},
        CLifeCase{"OpenOutputFails",
                  1,
                  {{0, "type output", "@/in"}, {0, "open fails"}, {0, "open output"}},
                  {{"status", "Cannot open the output folder: '@/in'"}}},
        // The copies are where the last run put them, whatever was typed since; a preview wrote
        // nothing.
        CLifeCase{"OpenOutputOpensTheLastRunsOutput",
                  1,
                  {{0, "type input", "@/in"},
                   {0, "type output", "@/out"},
                   {0, "process"},
                   {0, "type output", "@/in"},
                   {0, "preview"},
                   {0, "open output"}},
                  {{"opened", "@/out"}}},
        // A run behind other windows tells its end; a watched one does not (ARunAndItsEnd).
        CLifeCase{"ARunEndingBehindOtherWindowsIsTold",
                  1,
                  {{0, "type input", "@/in"}, {0, "type output", "@/out"}, {0, "behind"}, {0, "process"}},
                  {{"told", "Sort into DATE folders: Done!\nFiles copied: 1"}}},
        CLifeCase{"ARunThatDidNotStartIsNotTold", 1, {{0, "behind"}, {0, "process"}}, {{"told", ""}}}),
    test::CCaseName());

// The log list, the status line and the bar follow a run at their pace (kShowInterval,
// kProgressInterval), at the pumps, whatever the run changes between them, and all at its end.
struct CPaceCase {
    const char* pszName;
    friend void PrintTo(const CPaceCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::vector<int> advances;  // milliseconds that pass at each pump
    const char* pszShown;       // what each pump handed over, then the end, " | " between
};

class DialogPaceTest : public CPresenterFixture, public ::testing::WithParamInterface<CPaceCase> {};

TEST_P(DialogPaceTest, TheViewFollowsARunAtItsPace) {
    for (int n = 1; n <= 12; ++n) {
        m_tree.MakeFile("in/f" + std::to_string(n) + ".jpg", "x", test::kMay1);
    }
    m_view.m_fields[0] = m_tree.Path("in");
    m_view.m_fields[1] = m_tree.Path("out");
    m_view.m_onPump = [&](int nPump) {
        if (static_cast<std::size_t>(nPump) <= GetParam().advances.size()) {
            m_now += std::chrono::milliseconds(GetParam().advances[static_cast<std::size_t>(nPump) - 1]);
        }
    };
    m_presenter.OnProcess();
    m_view.m_pumped.push_back(m_view.m_shownNow);

    std::string strShown;
    for (const std::set<std::string>& shown : m_view.m_pumped) {
        std::string strPump;
        for (const std::string& strWhat : shown) {
            strPump += (strPump.empty() ? "" : " ") + strWhat;
        }
        strShown += (strShown.empty() ? "" : " | ") + (strPump.empty() ? "-" : strPump);
    }
    EXPECT_EQ(strShown, GetParam().pszShown);
    EXPECT_EQ(m_view.Shown().at("log"), "2023-05-01 (12) | Done! | Files copied: 12");
    EXPECT_EQ(m_view.m_strBar, "12 of 12 files");
    EXPECT_EQ(m_view.m_strTitle, "Sort into DATE folders");
}

// Twelve files: pumps after the 4th, 8th and 12th file and after the folder's files. The run's
// start empties the log list at once ("log" before the first pump).
INSTANTIATE_TEST_SUITE_P(
    Paces, DialogPaceTest,
    ::testing::Values(CPaceCase{"NothingWithinFiftyMilliseconds", {10, 10, 10, 10}, "log | - | - | - | bar log status"},
                      CPaceCase{"TheLogAndStatusEveryFiftyTheBarEveryHundred",
                                {60, 60, 60, 60},
                                "log | bar log status | log status | bar | bar log"},
                      CPaceCase{
                          "AfterALongPauseAllAtTheNextPump", {0, 0, 500, 0}, "log | - | - | bar log status | bar log"}),
    test::CCaseName());

struct CMenuCase {
    const char* pszName;
    friend void PrintTo(const CMenuCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    CDialogView::CTraits traits;
    const char* pszOutside;  // the menu outside a run ("*" marks an item that is off)
    const char* pszDuring;   // and during one
};

class DialogLogMenuTest : public CPresenterFixture, public ::testing::WithParamInterface<CMenuCase> {
protected:
    DialogLogMenuTest() : CPresenterFixture(GetParam().traits) {}
};

// The log's menu as each toolkit offers it: a toolkit whose menu would hold a run offers none
// during one; the items a toolkit has no use for are left out.
TEST_P(DialogLogMenuTest, OffersWhatTheToolkitCanShow) {
    const auto text = [&] {
        std::string strMenu;
        for (const CDialogPresenter::CMenuItem& item : m_presenter.LogMenu()) {
            strMenu += std::string(strMenu.empty() ? "" : ", ") + (item.bSeparatorBefore ? "-, " : "") + item.pszLabel +
                       (item.bEnabled ? "" : "*");
        }
        return strMenu;
    };
    m_tree.MakeFile("in/f1.jpg", "x", test::kMay1);
    m_view.m_fields[0] = m_tree.Path("in");
    m_view.m_fields[1] = m_tree.Path("out");
    std::string strDuring;
    m_view.m_onPump = [&](int) { strDuring = text(); };
    m_presenter.OnProcess();
    EXPECT_EQ(strDuring, GetParam().pszDuring);
    EXPECT_EQ(text(), GetParam().pszOutside);
}

INSTANTIATE_TEST_SUITE_P(
    Toolkits, DialogLogMenuTest,
    ::testing::Values(CMenuCase{"AMenuWithoutALoopOfItsOwn",
                                {false, true, true, ""},
                                "&Copy*, Copy &Log, &Open Output Folder, -, &About Kelvaro...",
                                "&Copy*, Copy &Log, &Open Output Folder, -, &About Kelvaro..."},
                      CMenuCase{
                          "AMenuThatWouldHoldTheRun", {true, false, false, ""}, "&Copy*, &Open Output Folder", ""}),
    test::CCaseName());

// The layout and photos and videos only, as the view shows them when Process or Preview is
// pressed, decide the run: a photo and a note of 1 May 2023 in @/in.
struct CLayoutCase {
    const char* pszName;
    friend void PrintTo(const CLayoutCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::int32_t nLayout;
    bool bMediaOnly;
    bool bPreview;
    std::vector<std::string> files;  // what stands in @/out afterwards
    const char* pszLog;              // the log, " | " between lines, without the preview's free space
};

class DialogLayoutTest : public CPresenterFixture, public ::testing::WithParamInterface<CLayoutCase> {};

TEST_P(DialogLayoutTest, TheChoicesShownDecideTheRun) {
    m_tree.MakeFile("in/IMG_0001.JPG", "photo", test::kMay1);
    m_tree.MakeFile("in/notes.txt", "notes", test::kMay1);
    m_view.m_fields[0] = m_tree.Path("in");
    m_view.m_fields[1] = m_tree.Path("out");
    m_view.m_choices.nLayout = GetParam().nLayout;
    m_view.m_choices.bMediaOnly = GetParam().bMediaOnly;
    GetParam().bPreview ? m_presenter.OnPreview() : m_presenter.OnProcess();

    std::vector<std::string> files;
    for (const auto& [strPath, strContents] : m_tree.Files()) {
        if (strPath.starts_with("out/")) {
            files.push_back(strPath.substr(4));
        }
    }
    EXPECT_EQ(files, GetParam().files);
    std::string strLog;
    for (const std::string& strLine : m_presenter.Log().Lines()) {
        if (!strLine.starts_with("Output folder: ")) {
            strLog += (strLog.empty() ? "" : " | ") + strLine;
        }
    }
    EXPECT_EQ(strLog, GetParam().pszLog);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, DialogLayoutTest,
    ::testing::Values(CLayoutCase{"TheDefaultDayFolderEveryFile",
                                  kLayoutDay,
                                  false,
                                  false,
                                  {"2023-05-01/IMG_0001.JPG", "2023-05-01/notes.txt"},
                                  "Done! | Files copied: 2"},
                      CLayoutCase{"YearMonthDayPhotosOnly",
                                  kLayoutYearMonthDay,
                                  true,
                                  false,
                                  {"2023/05/01/IMG_0001.JPG"},
                                  "Done! | Files copied: 1 | Left out (not photos or videos): 1"},
                      CLayoutCase{"YearThenDay",
                                  kLayoutYearDay,
                                  false,
                                  false,
                                  {"2023/2023-05-01/IMG_0001.JPG", "2023/2023-05-01/notes.txt"},
                                  "Done! | Files copied: 2"},
                      CLayoutCase{"APreviewPlansYearMonthPhotosOnly",
                                  kLayoutYearMonth,
                                  true,
                                  true,
                                  {},
                                  "Preview: 1 files, 5 bytes in 1 date folders, 2023/05 to 2023/05 | Would copy: 1 "
                                  "new, 0 under a numbered name, 0 over an existing file | Left out (not photos or "
                                  "videos): 1"}),
    test::CCaseName());

using DialogPresenterTest = CPresenterFixture;

// Copy: the selected lines, whole, in the log's order; Copy Log: every line. Nothing selected
// copies nothing.
TEST_F(DialogPresenterTest, CopiesTheSelectedLinesOrTheWholeLog) {
    m_presenter.Log().Append("Cannot copy '/in/a.jpg': Permission denied");
    m_presenter.Log().Append("Done!");
    m_presenter.Log().Append("Files copied: 0");
    m_presenter.OnCommand(CDialogPresenter::ECommand::Copy);
    EXPECT_EQ(m_view.m_strCopied, "");
    m_view.m_selected = {2, 0, 7};
    m_presenter.OnCommand(CDialogPresenter::ECommand::Copy);
    EXPECT_EQ(m_view.m_strCopied, "Cannot copy '/in/a.jpg': Permission denied\nFiles copied: 0");
    m_presenter.OnCommand(CDialogPresenter::ECommand::CopyLog);
    EXPECT_EQ(m_view.m_strCopied, "Cannot copy '/in/a.jpg': Permission denied\nDone!\nFiles copied: 0");
    m_presenter.OnCommand(CDialogPresenter::ECommand::About);
    EXPECT_EQ(m_view.m_nAbout, 1);
}

// The data exchange: the choices reach the run state only when a run starts, and a run that
// does not start writes them back. The layouts' drop-down lists every layout by its shown name,
// the default selected.
TEST_F(DialogPresenterTest, TheChoicesReachTheRunAsItStarts) {
    std::vector<std::string> layouts;
    for (const CFolderLayout& layout : kFolderLayouts) {
        layouts.push_back(ShownName(layout));
    }
    EXPECT_EQ(m_view.m_lists.at(IDC_LAYOUT), layouts);
    EXPECT_EQ(m_view.m_choices.nLayout, kLayoutDay);
    EXPECT_FALSE(m_view.m_choices.bMediaOnly);

    m_view.m_choices = {kCollisionOverwrite, true, kLayoutYearMonth, true};
    EXPECT_EQ(m_presenter.RunState().m_nCollision, kCollisionAutoRename);
    m_presenter.OnProcess();
    EXPECT_EQ(m_presenter.RunState().m_nCollision, kCollisionOverwrite);
    EXPECT_TRUE(m_presenter.RunState().m_bDateTaken);
    EXPECT_EQ(m_presenter.RunState().m_nLayout, kLayoutYearMonth);
    EXPECT_TRUE(m_presenter.RunState().m_bMediaOnly);
    m_presenter.RunState().m_nCollision = -1;
    m_presenter.RunState().m_bDateTaken = false;
    m_presenter.RunState().m_nLayout = kLayoutYearDay;
    m_presenter.RunState().m_bMediaOnly = false;
    m_presenter.UpdateData(false);
    EXPECT_EQ(m_view.m_choices.nCollision, -1);
    EXPECT_FALSE(m_view.m_choices.bDateTaken);
    EXPECT_EQ(m_view.m_choices.nLayout, kLayoutYearDay);
    EXPECT_FALSE(m_view.m_choices.bMediaOnly);
    // Offered only where the build sorts by the date taken; the help says so or not.
    EXPECT_EQ(m_view.m_shown.at(IDC_DATE_TAKEN), CSortEngine::SortsByDateTaken());
    m_presenter.OnHelp();
    EXPECT_EQ(m_view.m_strHelp.find("Use the date taken") != std::string::npos, CSortEngine::SortsByDateTaken());
}

}  // namespace
}  // namespace kelvaro
