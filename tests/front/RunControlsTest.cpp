// The life of a run as a window sees it, and what a Folder choice or a drop sets: the rules
// both dialogs follow (their own tests show them through the real controls).

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "front/FieldChange.h"
#include "front/RunControls.h"
#include "front/TypedPath.h"
#include "platform/PathSyntax.h"
#include "support/CaseName.h"
#include "support/SortFixture.h"

namespace kelvaro {
namespace {

// One thing the user or the run does, and what the rules answer: 'p' Process (a run starts),
// 'c' Close (the window closes now), 'e' the run returns (the window closes now).
struct CLifeStep {
    char cEvent;
    bool bAnswer;
};

struct CLifeCase {
    const char* pszName;
    friend void PrintTo(const CLifeCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::vector<CLifeStep> steps;
    bool bStopped;  // the stop flag afterwards
};

class RunLifeTest : public ::testing::TestWithParam<CLifeCase> {};

TEST_P(RunLifeTest, AnswersAsTheRunStands) {
    CRunControls run;
    CRunState state;
    for (const CLifeStep& step : GetParam().steps) {
        bool bAnswer = false;
        switch (step.cEvent) {
            case 'p':
                bAnswer = run.StartRun();
                break;
            case 'c':
                bAnswer = run.Close(state);
                break;
            default:
                bAnswer = run.EndRun();
                break;
        }
        EXPECT_EQ(bAnswer, step.bAnswer) << "at '" << step.cEvent << "'";
        // Drops, Folder choices and Enter are for a window without a run.
        EXPECT_EQ(run.TakesFolders(), !run.Running());
        EXPECT_EQ(run.TakesEnter(), !run.Running());
    }
    EXPECT_EQ(state.m_bStop != 0, GetParam().bStopped);
}

INSTANTIATE_TEST_SUITE_P(
    Lives, RunLifeTest,
    ::testing::Values(CLifeCase{"CloseWithoutARunClosesAtOnce", {{'c', true}}, false},
                      CLifeCase{"ARunEndsAndTheWindowStays", {{'p', true}, {'e', false}, {'p', true}}, false},
                      // Nothing goes on copying unseen: the run stops, then the window closes.
                      CLifeCase{"CloseDuringARunStopsItThenCloses", {{'p', true}, {'c', false}, {'e', true}}, true},
                      CLifeCase{"RunsDoNotNest", {{'p', true}, {'p', false}, {'e', false}, {'p', true}}, false},
                      // A Close is for the run it came in, not for the next one.
                      CLifeCase{"CloseCountsForItsRunOnly",
                                {{'p', true}, {'c', false}, {'c', false}, {'e', true}, {'p', true}, {'e', false}},
                                true}),
    test::CCaseName());

struct CFieldCase {
    const char* pszName;
    friend void PrintTo(const CFieldCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    CFieldChange change;
    std::optional<std::string> input;
    std::optional<std::string> output;
};

class FieldChangeTest : public ::testing::TestWithParam<CFieldCase> {};

// Only the fields a choice or a drop names: the other field and the collision choice stay.
TEST_P(FieldChangeTest, SetsOnlyTheFieldsItNames) {
    EXPECT_EQ(GetParam().change.input, GetParam().input);
    EXPECT_EQ(GetParam().change.output, GetParam().output);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FieldChangeTest,
    ::testing::Values(
        CFieldCase{"InputChoiceSetsBoth", CFieldChange::FolderChosen(EFolderField::Input, "/p/in"), "/p/in", "/p/in"},
        CFieldCase{"OutputChoiceSetsTheOutput", CFieldChange::FolderChosen(EFolderField::Output, "/p/out"),
                   std::nullopt, "/p/out"},
        CFieldCase{"DroppedFolderSetsBoth", CFieldChange::Dropped("/p/in", true), "/p/in", "/p/in"},
        // The run sorts the folder the file lies in, named whole.
        CFieldCase{"DroppedFileSetsItsFolderAsInput", CFieldChange::Dropped("/p/in/IMG_0001.JPG", false), "/p/in",
                   std::nullopt},
        CFieldCase{"DroppedFileAtTheRoot", CFieldChange::Dropped("/IMG_0001.JPG", false), "/", std::nullopt},
        CFieldCase{"DroppedNameWithoutFolderSetsNothing", CFieldChange::Dropped("IMG_0001.JPG", false), std::nullopt,
                   std::nullopt},
        // On the output field: only the output field, a file by its folder.
        CFieldCase{"FolderDroppedOnTheOutputField",
                   CFieldChange::Dropped("/p/out", true, CFieldChange::EDropOn::OutputField), std::nullopt, "/p/out"},
        CFieldCase{"FileDroppedOnTheOutputField",
                   CFieldChange::Dropped("/p/out/a.jpg", false, CFieldChange::EDropOn::OutputField), std::nullopt,
                   "/p/out"},
        // A backslash is part of a Linux name; on Windows it is a separator.
        CFieldCase{"DroppedFileFolderBeforeTheSystemsSeparator", CFieldChange::Dropped("/p/a\\b.jpg", false),
                   kPathSeparator == '/' ? "/p" : "/p/a", std::nullopt},
        CFieldCase{"DroppedFileAtADrivesRoot", CFieldChange::Dropped("C:\\a.jpg", false),
                   kPathSeparator == '/' ? std::nullopt : std::optional<std::string>("C:\\"), std::nullopt}),
    test::CCaseName());

using NotStartedTest = test::CSortFixture;

// The reason travels with the run's summary, so no window reads it off the log's text.
TEST_F(NotStartedTest, AMissingInputIsNamedInTheStatusLine) {
    EXPECT_EQ(Run(In("/missing"), Out()), std::vector<std::string>{"Folder does not exist"});
    EXPECT_EQ(m_summary.notStarted, ENotStarted::NoInputFolder);
    EXPECT_EQ(CRunControls::NotStartedStatus(m_summary, In("/missing"), Out()),
              "Folder does not exist: '" + In("/missing") + "'");
}

TEST_F(NotStartedTest, AnUnusableOutputLeavesItToTheLog) {
    m_tree.MakeFile("in/a.jpg", "a", test::kMay1);
    m_tree.MakeFile("out", "a file", test::kMay1);
    const auto lines = Run(In(), Out());
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Cannot use the output folder", 0), 0u) << lines[0];
    EXPECT_EQ(m_summary.notStarted, ENotStarted::OutputUnusable);
    EXPECT_EQ(CRunControls::NotStartedStatus(m_summary, In(), Out()), "");
}

// An empty field: the log says what it always says, the status line what to do.
TEST_F(NotStartedTest, AnEmptyFieldSaysWhatToDo) {
    m_tree.MakeFile("in/a.jpg", "a", test::kMay1);
    EXPECT_EQ(Run("", Out()), std::vector<std::string>{"Folder does not exist"});
    EXPECT_EQ(CRunControls::NotStartedStatus(m_summary, "", Out()),
              "Name an input folder (type it, choose it with Folder, or drop it here)");
    EXPECT_EQ(CRunControls::NotStartedStatus(m_summary, "", ""),
              "Name an input folder (type it, choose it with Folder, or drop it here)");
    const auto lines = Run(In(), "");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Cannot use the output folder ''", 0), 0u) << lines[0];
    EXPECT_EQ(CRunControls::NotStartedStatus(m_summary, In(), ""), "Name an output folder");
}

// What a run disables: everything it reads as it starts, and the buttons that would start or
// feed another; never Stop or Close.
TEST(RunControlsTest, ARunDisablesWhatItReadsButNeverStopOrClose) {
    const auto& ids = CRunControls::kOffDuringRun;
    for (const int nId : {IDOK, IDC_PREVIEW, IDC_BROWSE_INPUT, IDC_BROWSE_OUTPUT, IDC_INPUT, IDC_OUTPUT, IDC_DATE_TAKEN,
                          CollisionButtonId(kCollisionOverwrite), CollisionButtonId(kCollisionAutoRename),
                          CollisionButtonId(kCollisionSkipIdentical)}) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), nId), ids.end()) << nId;
    }
    for (const int nId : {IDC_STOP, IDCANCEL, IDC_LOG, IDC_STATUS}) {
        EXPECT_EQ(std::find(ids.begin(), ids.end(), nId), ids.end()) << nId;
    }
}

// What a notification says at the end of a run or a preview: the log's closing lines.
TEST(RunControlsTest, TheEndOfARunInAFewLines) {
    const std::vector<std::string> run{"2023-05-01 (4)", "Done!", "Files copied: 4", "Files failed: 1"};
    EXPECT_EQ(CRunControls::EndOfRunText(run, false), "Done!\nFiles copied: 4\nFiles failed: 1");
    const std::vector<std::string> preview{"Cannot read 'x': Permission denied", "Preview: 3 files, 3 bytes",
                                           "Would copy: 3 new, 0 under a numbered name, 0 over an existing file"};
    EXPECT_EQ(CRunControls::EndOfRunText(preview, true),
              "Preview: 3 files, 3 bytes\nWould copy: 3 new, 0 under a numbered name, 0 over an existing file");
    EXPECT_EQ(CRunControls::EndOfRunText({"Folder does not exist"}, false), "Folder does not exist");
    EXPECT_EQ(CRunControls::EndOfRunText({}, false), "");
}

// A path pasted in quotes names the folder inside them; nothing else is taken from the text.
TEST(TypedPathTest, OnePairOfSurroundingQuotesGoes) {
    const struct {
        const char* pszTyped;
        const char* pszPath;
    } kCases[] = {{"\"D:\\Photos\"", "D:\\Photos"},
                  {"\"/home/a b\"", "/home/a b"},
                  {"\"\"/x\"\"", "\"/x\""},
                  {"/x", "/x"},
                  {"\"/x", "\"/x"},
                  {"/x\"", "/x\""},
                  {"\"", "\""},
                  {"\"\"", ""},
                  {" \"/x\" ", " \"/x\" "},
                  {"", ""}};
    for (const auto& c : kCases) {
        EXPECT_EQ(TypedPath(c.pszTyped), c.pszPath) << c.pszTyped;
    }
}

TEST_F(NotStartedTest, ARunThatStartedHasNoReason) {
    m_tree.MakeFile("in/a.jpg", "a", test::kMay1);
    Run(In(), Out());
    EXPECT_TRUE(m_summary.bStarted);
    EXPECT_EQ(m_summary.notStarted, ENotStarted::No);
    EXPECT_EQ(CRunControls::NotStartedStatus(m_summary, In(), Out()), "");
}

}  // namespace
}  // namespace kelvaro
