// A photo's companions go where it goes, under its number; and a run of photos and videos only
// leaves everything else out, saying how much. Built for Linux and, through
// KELVARO_SHARED_TESTS, for Windows.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/MediaNames.h"
#include "engine/SortEngine.h"
#include "support/ScriptedDateTaken.h"
#include "support/SortFixture.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using Lines = std::vector<std::string>;
using test::kMay1;
using test::ReadFile;
using test::UtcTime;

class GroupTest : public test::CSortFixture {
protected:
    Lines Go(int nCollision, bool bDateTaken = false, bool bPreview = false) {
        m_host.m_strInputField = In();
        m_host.m_strOutputField = Out();
        m_host.m_nCollisionField = nCollision;
        m_host.m_state.m_bDateTaken = bDateTaken;
        m_host.m_placements.clear();
        CSortEngine engine(m_host, *m_pFs);
        engine.SetDateTakenReader(m_reader);
        bPreview ? engine.Preview() : engine.Sort();
        m_summary = engine.Summary();
        return m_host.m_log.Lines();
    }
    // Every name below a folder of the output, sorted.
    std::set<std::string> NamesIn(const std::string& strRelative) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(Out(strRelative))) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    test::CScriptedDateTaken m_reader;
};

// By the date taken, a raw picture leads its group: its JPEG twin and its sidecars (IMG.xmp,
// IMG.CR2.xmp) go to the day it was taken, though their own last writes (and the JPEG's lack of
// a date of its own) say otherwise.
TEST_F(GroupTest, ARawPictureTakesItsCompanionsToItsDay) {
    m_reader.m_dates["IMG_1234.CR2"] = test::WallClock(2019, 7, 4);
    m_tree.MakeFile("in/IMG_1234.CR2", "raw", kMay1);
    m_tree.MakeFile("in/IMG_1234.JPG", "jpeg", kMay1);
    m_tree.MakeFile("in/IMG_1234.xmp", "settings", UtcTime(2024, 2, 2));
    m_tree.MakeFile("in/IMG_1234.CR2.xmp", "more settings", UtcTime(2024, 2, 3));
    m_tree.MakeFile("in/IMG_9999.xmp", "of no photo here", UtcTime(2024, 2, 2));
    m_tree.MakeFile("in/report.doc", "report", kMay1);  // the same stem, no photo: not grouped
    m_tree.MakeFile("in/report.pdf", "report", kMay1);
    EXPECT_EQ(Go(kCollisionAutoRename, true),
              (Lines{"2019-07-04 (4)", "Done!", "Files copied: 7", "Files dated by last write (no date taken): 3",
                     "Companion files kept with their photo: 3"}));
    EXPECT_EQ(NamesIn("/2019-07-04"),
              (std::set<std::string>{"IMG_1234.CR2", "IMG_1234.JPG", "IMG_1234.xmp", "IMG_1234.CR2.xmp"}));
    EXPECT_EQ(NamesIn("/2024-02-02"), std::set<std::string>{"IMG_9999.xmp"});
    // The raw picture leads and dates the group; its JPEG is not asked (the three files alone are).
    EXPECT_EQ(m_reader.m_nReads, 4);
}

// One number for the whole group: the first at which each member's name is free (Auto-Rename);
// the first at which each is free or holds its bytes (Skip Identical, which copies only what
// differs, and nothing on a second run); each member over its own name (Overwrite).
TEST_F(GroupTest, AGroupTakesOneNumber) {
    m_tree.MakeFile("in/IMG_1234.CR2", "raw", kMay1);
    m_tree.MakeFile("in/IMG_1234.xmp", "settings", kMay1);
    const auto fill = [&] {
        std::filesystem::remove_all(Out());
        m_tree.MakeFile("out/2023-05-01/IMG_1234.CR2", "another raw", kMay1);
        m_tree.MakeFile("out/2023-05-01/IMG_1234_0001.xmp", "another's settings", kMay1);
    };
    fill();
    Go(kCollisionAutoRename);
    EXPECT_EQ(ReadFile(Out("/2023-05-01/IMG_1234_0002.CR2")), "raw");
    EXPECT_EQ(ReadFile(Out("/2023-05-01/IMG_1234_0002.xmp")), "settings");

    fill();
    Go(kCollisionSkipIdentical);
    EXPECT_EQ(NamesIn("/2023-05-01"),
              (std::set<std::string>{"IMG_1234.CR2", "IMG_1234_0001.xmp", "IMG_1234_0002.CR2", "IMG_1234_0002.xmp"}));
    EXPECT_EQ(Go(kCollisionSkipIdentical).back(), "Companion files kept with their photo: 1");
    EXPECT_EQ(m_summary.nIdentical, 2);
    EXPECT_EQ(m_host.m_state.m_nFilesCopied, 0);

    fill();
    Go(kCollisionOverwrite);
    EXPECT_EQ(ReadFile(Out("/2023-05-01/IMG_1234.CR2")), "raw");
    EXPECT_EQ(ReadFile(Out("/2023-05-01/IMG_1234.xmp")), "settings");
    EXPECT_EQ(ReadFile(Out("/2023-05-01/IMG_1234_0001.xmp")), "another's settings");
}

// In a date folder the run made, the names its own earlier copies took part a group no more
// than names found there: the whole group takes the next number.
TEST_F(GroupTest, AGroupMeetsTheRunsOwnCopiesUnderOneNumber) {
    m_tree.MakeFile("in/a/IMG_1.JPG", "an earlier photo", kMay1);
    m_tree.MakeFile("in/b/IMG_1.CR2", "raw", kMay1);
    m_tree.MakeFile("in/b/IMG_1.JPG", "jpeg", kMay1);
    m_tree.MakeFile("in/b/IMG_1.xmp", "settings", kMay1);
    m_tree.MakeFile("in/c/IMG_1.xmp", "of no photo here", kMay1);
    Go(kCollisionAutoRename);
    EXPECT_EQ(NamesIn("/2023-05-01"),
              (std::set<std::string>{"IMG_1.JPG", "IMG_1_0001.CR2", "IMG_1_0001.JPG", "IMG_1_0001.xmp", "IMG_1.xmp"}));
    EXPECT_EQ(ReadFile(Out("/2023-05-01/IMG_1_0001.JPG")), "jpeg");
}

// A raw picture already imported gets the sidecar made since beside it, under its number: only
// the sidecar is copied.
TEST_F(GroupTest, ASidecarAddedLaterJoinsItsPhoto) {
    m_tree.MakeFile("in/IMG_1234.CR2", "raw", kMay1);
    m_tree.MakeFile("in/IMG_1234.xmp", "settings", kMay1);
    m_tree.MakeFile("out/2023-05-01/IMG_1234.CR2", "another raw", kMay1);
    m_tree.MakeFile("out/2023-05-01/IMG_1234_0003.CR2", "raw", kMay1);
    Go(kCollisionSkipIdentical);
    EXPECT_EQ(m_host.m_state.m_nFilesCopied, 1);
    EXPECT_EQ(ReadFile(Out("/2023-05-01/IMG_1234_0003.xmp")), "settings");
}

// The preview says where a group would go, as the run then puts it.
TEST_F(GroupTest, ThePreviewPlacesAGroupAsTheRunDoes) {
    m_tree.MakeFile("in/IMG_1.HEIC", "live photo", kMay1);
    m_tree.MakeFile("in/IMG_1.MOV", "its movie", kMay1);
    m_tree.MakeFile("in/IMG_1.AAE", "its edits", kMay1);
    m_tree.MakeFile("out/2023-05-01/IMG_1.MOV", "another movie", kMay1);
    Go(kCollisionAutoRename, false, true);
    const std::vector<CPlacement> plan = m_host.m_placements;
    Go(kCollisionAutoRename);
    ASSERT_EQ(plan.size(), m_host.m_placements.size());
    for (std::size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].strTarget, m_host.m_placements[i].strTarget);
        EXPECT_EQ(plan[i].kind, m_host.m_placements[i].kind);
    }
    EXPECT_EQ(NamesIn("/2023-05-01"),
              (std::set<std::string>{"IMG_1.MOV", "IMG_1_0001.HEIC", "IMG_1_0001.MOV", "IMG_1_0001.AAE"}));
}

// Photos and videos only: every other file, and what cards, Macs, Windows and NAS boxes leave
// (whatever its name says), is left out and counted; a photo's companions are kept; a file with
// no extension goes by its first bytes.
TEST_F(GroupTest, PhotosAndVideosOnlyLeavesTheRestOutAndSaysSo) {
    m_tree.MakeFile("in/DCIM/IMG_1.JPG", "photo", kMay1);
    m_tree.MakeFile("in/DCIM/IMG_1.xmp", "its settings", kMay1);
    m_tree.MakeFile("in/DCIM/clip.mts", "a camcorder's movie", kMay1);
    m_tree.MakeFile("in/DCIM/unnamed", std::string("\xff\xd8\xff\xe0", 4) + "a JPEG without a name", kMay1);
    m_tree.MakeFile("in/DCIM/notes", "no extension, no photo", kMay1);
    m_tree.MakeFile("in/DCIM/notes.txt", "notes", kMay1);
    m_tree.MakeFile("in/DCIM/IMG_2.xmp", "of no photo", kMay1);
    m_tree.MakeFile("in/DCIM/Thumbs.db", "thumbnails", kMay1);
    m_tree.MakeFile("in/DCIM/._IMG_1.JPG", "a Mac's resource fork", kMay1);
    m_tree.MakeFile("in/@eaDir/IMG_1.JPG", "a NAS box's thumbnail", kMay1);
    m_host.m_state.m_bMediaOnly = true;
    const Lines plan = Go(kCollisionAutoRename, false, true);
    EXPECT_EQ(m_summary.nLeftOut, 6);
    const Lines lines = Go(kCollisionAutoRename);
    // (The last file's count reaches the date line only at a fourth file.)
    EXPECT_EQ(lines, (Lines{"2023-05-01 (3)", "Done!", "Files copied: 4", "Companion files kept with their photo: 1",
                            "Left out (not photos or videos): 6"}));
    EXPECT_EQ(NamesIn("/2023-05-01"), (std::set<std::string>{"IMG_1.JPG", "IMG_1.xmp", "clip.mts", "unnamed"}));
    EXPECT_NE(std::find(plan.begin(), plan.end(), "Left out (not photos or videos): 6"), plan.end());
}

TEST(MediaNames, SayWhatAFileIsAndWhatGoesTogether) {
    EXPECT_EQ(MediaRoleOf("IMG_1234.CR2"), EMediaRole::Raw);
    EXPECT_EQ(MediaRoleOf("img_1234.jpeg"), EMediaRole::Photo);
    EXPECT_EQ(MediaRoleOf("VID.M2TS"), EMediaRole::Video);
    EXPECT_EQ(MediaRoleOf("IMG_1234.CR2.xmp"), EMediaRole::Sidecar);
    EXPECT_EQ(MediaRoleOf("report.pdf"), EMediaRole::Other);
    EXPECT_EQ(MediaRoleOf(".jpg"), EMediaRole::Other);
    EXPECT_EQ(GroupStem("IMG_1234.CR2.xmp"), "img_1234");
    EXPECT_EQ(GroupStem("IMG_1234.JPG"), "img_1234");
    EXPECT_EQ(GroupStem("notes.txt.xmp"), "notes.txt");  // not a photo's sidecar
    EXPECT_TRUE(IsClutterFile("._IMG_1234.JPG"));
    EXPECT_TRUE(IsClutterFile("THUMBS.DB"));
    EXPECT_FALSE(IsClutterFile("IMG_1234.JPG"));
    EXPECT_TRUE(IsClutterFolder("$RECYCLE.BIN"));
    EXPECT_TRUE(IsClutterFolder("System Volume Information"));
    EXPECT_FALSE(IsClutterFolder("DCIM"));
}

}  // namespace
}  // namespace kelvaro
