/*
 * Runs an in-memory list of text lines through single edits, then through a long random mix of
 * them, and checks its lines, its selection and its search by prefix. The table-driven cases each
 * start from a fresh log, apply one operation and compare the end state. The separate tests cover
 * the search result, scrolling to the end and the events sent to an observer. The random test
 * compares the search with a plain loop after each step, so an index that falls out of step with
 * the lines shows up at once.
 */
#include "engine/RunLog.h"

#include <gtest/gtest.h>

#include "support/CaseName.h"

#include <cctype>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace kelvaro {
namespace {

using Lines = std::vector<std::string>;

// One row of the table: the lines to start from, the operation, and the lines and selection it
// must leave, where -1 means no line is selected. PrintTo lets GoogleTest print the case's name in
// place of the struct's raw bytes.
struct CLogCase {
    const char* pszName;
    friend void PrintTo(const CLogCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    Lines initial;
    std::function<void(CRunLog&)> op;
    Lines expected;
    int nSelection;  // expected selection afterwards
};

class RunLogTest : public ::testing::TestWithParam<CLogCase> {};

// Filling the log by Append selects nothing, so a selection found at the end comes from the
// operation alone.
TEST_P(RunLogTest, KeepsTheLineRules) {
    CRunLog log;
    for (const auto& strLine : GetParam().initial) {
        log.Append(strLine);
    }
    GetParam().op(log);
    EXPECT_EQ(log.Lines(), GetParam().expected);
    EXPECT_EQ(log.Selection(), GetParam().nSelection);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, RunLogTest,
    ::testing::Values(
        CLogCase{"ReplaceOrAppendOnEmptyAppends",
                 {},
                 [](CRunLog& l) { l.ReplaceOrAppend("2023-01-06", "2023-01-06 (4)"); },
                 {"2023-01-06 (4)"},
                 -1},
        CLogCase{"ReplaceKeepsThePosition",
                 {"a", "2023-01-06 (4)", "b"},
                 [](CRunLog& l) { l.ReplaceOrAppend("2023-01-06", "2023-01-06 (8)"); },
                 {"a", "2023-01-06 (8)", "b"},
                 -1},
        CLogCase{"OnlyTheFirstMatchFromTheTopIsReplaced",
                 {"2023-01-06 (1)", "2023-01-06 (2)"},
                 [](CRunLog& l) { l.ReplaceOrAppend("2023-01-06", "2023-01-06 (3)"); },
                 {"2023-01-06 (3)", "2023-01-06 (2)"},
                 -1},
        CLogCase{"MatchIsAtTheStartOnly",
                 {"x 2023-01-06 (2)"},
                 [](CRunLog& l) { l.ReplaceOrAppend("2023-01-06", "2023-01-06 (1)"); },
                 {"x 2023-01-06 (2)", "2023-01-06 (1)"},
                 -1},
        CLogCase{"MatchIgnoresLetterCase",
                 {"Done!", "files copied: 3"},
                 [](CRunLog& l) { l.ReplaceOrAppend("FILES", "Files: 4"); },
                 {"Done!", "Files: 4"},
                 -1},
        CLogCase{"InsertBeforeTheSelectionKeepsItOnItsLine",
                 {"a", "b"},
                 [](CRunLog& l) {
                     // The selection is on "b" at index 1; the new line above pushes "b" to index
                     // 2, and the selection must follow it.
                     l.Select(1);
                     l.Insert(0, "z");
                 },
                 {"z", "a", "b"},
                 2},
        CLogCase{"DeletingTheSelectedLineLeavesNone",
                 {"a", "b"},
                 [](CRunLog& l) {
                     l.Select(1);
                     l.Delete(1);
                 },
                 {"a"},
                 -1},
        CLogCase{"OutOfRangeDoesNothing",
                 {"a"},
                 [](CRunLog& l) {
                     // With one line, 0 is the only index in use. An insert at 7 is dropped, not
                     // turned into an append.
                     l.Delete(5);
                     l.Insert(7, "x");
                     l.Select(3);
                 },
                 {"a"},
                 -1},
        CLogCase{"ReplacingTheSelectedLineLeavesNoSelectionAsDeleteThenInsertWould",
                 {"2023-01-06 (4)", "b"},
                 [](CRunLog& l) {
                     l.Select(0);
                     l.ReplaceOrAppend("2023-01-06", "2023-01-06 (8)");
                 },
                 {"2023-01-06 (8)", "b"},
                 -1},
        CLogCase{"ReplacingKeepsASelectionBelow",
                 {"2023-01-06 (4)", "b"},
                 [](CRunLog& l) {
                     l.Select(1);
                     l.ReplaceOrAppend("2023-01-06", "2023-01-06 (8)");
                 },
                 {"2023-01-06 (8)", "b"},
                 1},
        CLogCase{"ShowLastSelectsTheLastLine", {"a", "b", "c"}, [](CRunLog& l) { l.ShowLast(); }, {"a", "b", "c"}, 2},
        CLogCase{"ClearEmptiesAndDeselects",
                 {"a", "b"},
                 [](CRunLog& l) {
                     l.Select(0);
                     l.Clear();
                 },
                 {},
                 -1}),
    test::CCaseName());

// Two lines start with the second date, and the upper one, index 1, is the answer. An absent
// prefix gives -1, and an empty one matches the first line.
TEST(RunLog, FindPrefixCountsFromTheTop) {
    CRunLog log;
    for (const char* psz : {"2023-01-05 (4)", "2023-01-06 (8)", "2023-01-06 (9)"}) {
        log.Append(psz);
    }
    EXPECT_EQ(log.FindPrefix("2023-01-06"), 1);
    EXPECT_EQ(log.FindPrefix("2023-01-07"), -1);
    EXPECT_EQ(log.FindPrefix(""), 0);
}

TEST(RunLog, ShowLastOnOneLineSelectsItAtTheTop) {
    CRunLog log;
    log.Append("Done!");
    log.ShowLast();
    EXPECT_EQ(log.Selection(), 0);
    EXPECT_EQ(log.Top(), 0);
}

// The recorder turns each callback into text, so one comparison checks the kind, index and order
// of the events.
TEST(RunLog, TellsTheViewOfAReplaceInPlace) {
    struct CRecorder : CRunLog::CObserver {
        std::vector<std::string> events;
        void OnLogReset() override { events.push_back("reset"); }
        void OnLineInserted(int i) override { events.push_back("insert " + std::to_string(i)); }
        void OnLineDeleted(int i) override { events.push_back("delete " + std::to_string(i)); }
        void OnLineReplaced(int i) override { events.push_back("replace " + std::to_string(i)); }
        void OnSelectionChanged(int i) override { events.push_back("select " + std::to_string(i)); }
        void OnTopChanged(int i) override { events.push_back("top " + std::to_string(i)); }
    } recorder;
    CRunLog log;
    log.Append("a");
    log.Append("2023-01-06 (4)");
    // Attached after the two appends, so their events are not recorded. The recorder is declared
    // before the log and therefore outlives it.
    log.SetObserver(&recorder);
    const auto nBefore = log.Revision();
    log.ReplaceOrAppend("2023-01-06", "2023-01-06 (8)");
    log.ShowLast();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"replace 1", "select 1", "top 1"}));
    EXPECT_GT(log.Revision(), nBefore);
}

// The search keeps an index of first lines; whatever is done to the log, it must answer as a
// plain search from the top would.
TEST(RunLog, FindPrefixAnswersAsASearchFromTheTopAfterAnyChanges) {
    // The texts hold duplicates, case variants, an empty line and one shorter than the date keys;
    // the key "x" starts none of them, so it must give -1.
    const std::vector<std::string> texts{
        "2023-01-06 (4)",  "2023-01-06 (9)", "2023-01-07 (1)", "Done!", "done", "2023-01-0", "DONE! x", "",
        "Files copied: 3", "2023-01-07"};
    const std::vector<std::string> keys{"2023-01-06", "2023-01-07", "done", "DONE!", "2023", "Files", "x", ""};
    auto naive = [](const CRunLog& log, const std::string& key) {
        for (int i = 0; i < log.Count(); ++i) {
            const std::string& line = log.Line(i);
            // A line shorter than the key cannot match, and this test keeps line[k] within bounds.
            // An empty key matches at once.
            bool bMatch = line.size() >= key.size();
            for (size_t k = 0; bMatch && k < key.size(); ++k) {
                bMatch = std::tolower(static_cast<unsigned char>(line[k])) ==
                         std::tolower(static_cast<unsigned char>(key[k]));
            }
            if (bMatch) {
                return i;
            }
        }
        return -1;
    };
    // The fixed seed repeats the same sequence, so a failing step can be reproduced.
    std::mt19937 random(1);
    CRunLog log;
    for (int nStep = 0; nStep < 5000; ++nStep) {
        const std::string& text = texts[random() % texts.size()];
        // An empty log would mean a modulo by zero, so index 0 is used; Delete and Replace then
        // also meet an index with no line.
        const int nAt = log.Count() == 0 ? 0 : static_cast<int>(random() % static_cast<unsigned>(log.Count()));
        // Seven of the twelve outcomes append, so the log grows between clears.
        switch (random() % 12) {
            case 0:
                log.Insert(nAt, text);
                break;
            case 1:
                log.Delete(nAt);
                break;
            case 2:
                log.Replace(nAt, text);
                break;
            case 3:
                log.ReplaceOrAppend(keys[random() % keys.size()], text);
                break;
            case 4:
                // Clearing comes about once in 240 steps (1/12 times 1/20), which leaves time for
                // a long log to build up.
                if (random() % 20 == 0) {
                    log.Clear();
                }
                break;
            default:
                log.Append(text);
                break;
        }
        const std::string& key = keys[random() % keys.size()];
        ASSERT_EQ(log.FindPrefix(key), naive(log, key)) << "step " << nStep << " key '" << key << "'";
    }
}

}  // namespace
}  // namespace kelvaro
