// What a dialog's log list is told of the run log, line by line or held in batches: the calls
// both lists (the Qt model, the Win32 list box) follow.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "engine/RunLog.h"
#include "front/LogFeed.h"
#include "front/LogView.h"

namespace kelvaro {
namespace {

// Every call, as text.
class CRecordedList : public CLogView {
public:
    void ResetRows() override { calls.push_back("reset"); }
    void InsertRows(int nFirst, int nLast) override { Record("insert", nFirst, nLast); }
    void DeleteRow(int nRow) override { Record("delete", nRow, nRow); }
    void UpdateRows(int nFirst, int nLast) override { Record("update", nFirst, nLast); }
    void SelectRow(int nRow) override { Record("select", nRow, nRow); }
    void ScrollToRow(int nRow) override { Record("top", nRow, nRow); }

    // The calls since the last look.
    std::vector<std::string> Take() { return std::exchange(calls, {}); }

    std::vector<std::string> calls;

private:
    void Record(const char* pszWhat, int nFirst, int nLast) {
        calls.push_back(pszWhat + (" " + std::to_string(nFirst)) +
                        (nLast != nFirst ? "-" + std::to_string(nLast) : ""));
    }
};

using Calls = std::vector<std::string>;

TEST(LogFeed, TellsEveryChangeAsItComes) {
    CRunLog log;
    log.Append("before");
    CLogFeed feed(log);
    CRecordedList list;
    feed.SetView(&list);
    EXPECT_EQ(list.Take(), (Calls{"reset", "insert 0"}));  // the log as it stands

    log.Clear();
    log.Append("2023-05-01 (4)");
    log.ReplaceOrAppend("2023-05-01", "2023-05-01 (8)");
    log.Insert(0, "first");
    log.Delete(1);
    log.ShowLast();
    EXPECT_EQ(list.Take(), (Calls{"reset", "insert 0", "update 0", "insert 0", "delete 1", "select 0", "top 0"}));
}

// Held, as during a run: appended lines and rewrites of shown rows wait for Flush, in one batch
// each; inserted and deleted shown rows, a selection and a top line go at once, after what waits.
TEST(LogFeed, HeldLinesGoInBatches) {
    CRunLog log;
    CLogFeed feed(log);
    CRecordedList list;
    feed.SetView(&list);
    list.Take();

    feed.Hold(true);
    log.Append("2023-05-01 (4)");
    log.Append("2023-05-02 (4)");
    log.Replace(0, "2023-05-01 (8)");
    EXPECT_EQ(list.Take(), Calls{});
    feed.Flush();
    EXPECT_EQ(list.Take(), Calls{"insert 0-1"});  // the rewrite came before the list had the line

    log.Replace(1, "2023-05-02 (8)");
    log.Replace(0, "2023-05-01 (12)");
    log.Append("2023-05-03 (4)");
    EXPECT_EQ(list.Take(), Calls{});
    log.Insert(1, "middle");
    log.Delete(0);
    log.Append("gone");
    log.Delete(3);  // from the held tail: the list never hears of it
    EXPECT_EQ(list.Take(), (Calls{"update 0-1", "insert 1", "delete 0"}));
    log.ShowLast();
    EXPECT_EQ(list.Take(), (Calls{"insert 2", "select 2", "top 2"}));

    feed.Hold(false);
    log.Append("Done!");
    log.Replace(0, "first");
    EXPECT_EQ(list.Take(), (Calls{"insert 3", "update 0"}));
}

}  // namespace
}  // namespace kelvaro
