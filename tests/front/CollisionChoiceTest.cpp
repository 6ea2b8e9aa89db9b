// The collision choices every front end offers, and the help that explains them.

#include <gtest/gtest.h>

#include <cctype>
#include <iterator>
#include <set>
#include <string>

#include "front/CollisionChoice.h"
#include "front/HelpText.h"

namespace kelvaro {
namespace {

// The index is what the run state stores and the engine acts on; the flags are kelvaro-sort's
// and the labels the dialogs', as scripts and users know them.
TEST(CollisionChoice, EachIndexHasItsEngineRuleItsFlagAndItsLabel) {
    // Walks the table by position, so a choice added at the end is checked without touching this
    // test, while one inserted in the middle must carry the index of its place.
    for (std::size_t i = 0; i < std::size(kCollisionChoices); ++i) {
        EXPECT_EQ(kCollisionChoices[i].nIndex, static_cast<std::int32_t>(i)) << "listed in the order of the index";
        // Compares addresses, not contents: the lookup has to return the table's own entry, and a
        // second entry with the same index could not pass for both.
        EXPECT_EQ(FindCollisionChoice(kCollisionChoices[i].nIndex), &kCollisionChoices[i]);
    }
    // Written out by hand rather than read from the table, so that changing a flag or a label
    // there fails here. The "&" stands before the mnemonic letter.
    const struct {
        std::int32_t nIndex;
        const char* pszFlag;
        const char* pszLabel;
    } kKnown[] = {{kCollisionOverwrite, "--overwrite", "&Overwrite"},
                  {kCollisionAutoRename, "--rename", "Auto-&Rename"},
                  {kCollisionSkipIdentical, "--skip-identical", "Skip &Identical"}};
    for (const auto& known : kKnown) {
        const CCollisionChoice* pChoice = FindCollisionFlag(known.pszFlag);
        // Asserted, since the lines below dereference the pointer.
        ASSERT_NE(pChoice, nullptr) << known.pszFlag;
        EXPECT_EQ(pChoice->nIndex, known.nIndex);
        EXPECT_STREQ(pChoice->pszLabel, known.pszLabel);
    }
    // A flag matches whole and exactly: case counts, the dashes belong to it, a bare prefix or an
    // empty text finds nothing, and a value attached with "=" is not split off.
    for (const char* pszNone : {"--Overwrite", "overwrite", "--", "", "--rename=1"}) {
        EXPECT_EQ(FindCollisionFlag(pszNone), nullptr) << pszNone;
    }
    // Valid indexes run from 0 to the table's size less one; the nearest value on either side
    // gives null, not a neighbouring choice.
    EXPECT_EQ(FindCollisionChoice(-1), nullptr);
    EXPECT_EQ(FindCollisionChoice(static_cast<std::int32_t>(std::size(kCollisionChoices))), nullptr);
}

// A new choice cannot take a flag, a mnemonic or a place that another one has.
TEST(CollisionChoice, FlagsButtonsAndMnemonicsAreTheirOwn) {
    std::set<std::string> flags;
    std::set<char> mnemonics;
    // Right edge of the button before, 0 while there is none. The first button is held to the
    // margin, later ones to a gap of 4: a button at 7, 50 wide, ends at 57, so the next may start
    // at 61. The table must therefore list the buttons from left to right.
    int nRight = 0;
    for (const CCollisionChoice& choice : kCollisionChoices) {
        EXPECT_TRUE(flags.insert(choice.pszFlag).second) << choice.pszFlag;
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        EXPECT_EQ(std::string(choice.pszFlag).rfind("--", 0), 0u) << choice.pszFlag;
        const std::string strLabel = choice.pszLabel;
        const auto nAmp = strLabel.find('&');
        // Must end the test here: npos + 1 wraps to 0, and the first letter would then be taken
        // for the mnemonic.
        ASSERT_NE(nAmp, std::string::npos) << strLabel << ": no mnemonic";
        // This also rules out "&&", so a label in the table cannot show an ampersand of its own.
        EXPECT_EQ(strLabel.find('&', nAmp + 1), std::string::npos) << strLabel << ": two mnemonics";
        // Lower-cased first, so "&Rename" and a label with "&r" clash as the same key.
        EXPECT_TRUE(mnemonics.insert(static_cast<char>(std::tolower(strLabel[nAmp + 1]))).second) << strLabel;
        // Side by side in one row, inside the dialog's margins (271 units wide, 7 each side).
        EXPECT_GE(choice.nButtonX, nRight == 0 ? 7 : nRight + 4) << strLabel;
        nRight = choice.nButtonX + choice.nButtonWidth;
        // 271 less the right margin of 7.
        EXPECT_LE(nRight, 264) << strLabel;
    }
}

TEST(CollisionChoice, ShownLabelDropsTheMnemonicMark) {
    EXPECT_EQ(kCollisionChoices[0].ShownLabel(), "Overwrite");
    EXPECT_EQ(FindCollisionFlag("--rename")->ShownLabel(), "Auto-Rename");
    // A copy, so the shared table keeps its label.
    CCollisionChoice choice = kCollisionChoices[0];
    choice.pszLabel = "Keep && &Go&";
    // "&&" becomes one shown "&", the mark before "G" goes, and a last "&" with no letter after it
    // stays.
    EXPECT_EQ(choice.ShownLabel(), "Keep & Go&");
}

// The help as the Linux dialog shows it: every choice by the label the window shows.
TEST(HelpText, NamesEveryChoiceAndSaysWhereAboutIs) {
    // Compared whole, so a change of wording, label or order has to be made here too. The first
    // argument adds the date taken paragraph; the second is the closing text.
    EXPECT_EQ(HelpText(true,
                       "Right-click the window, or press Shift+F10 or the Menu key, to copy the log or to see "
                       "About Kelvaro."),
              "Kelvaro copies every file below the input root folder into folders named after the date of "
              "the file's last change (YYYY-MM-DD), inside the output folder.\n\n"
              "1. Type the input root folder, choose it with its Folder button, or drop a folder here from "
              "your file manager. The output folder becomes the same folder.\n"
              "2. Type or choose the output folder.\n"
              "3. Choose what happens when a name is already taken: \"Overwrite\" copies over the file there, "
              "\"Auto-Rename\" uses the first free numbered name (IMG_1234_0001.JPG), \"Skip Identical\" copies "
              "nothing when a file with the same bytes is already there (run it again after adding photos: only "
              "the new ones are copied) and otherwise numbers like \"Auto-Rename\".\n"
              "With \"Use the date taken\", photos and videos go into the folder of the day they were taken, as "
              "their metadata says; other files by their last change.\n"
              "\"Folders\" picks the folders a date goes to: YYYY-MM-DD, YYYY/MM/DD, YYYY/YYYY-MM-DD or YYYY/MM (the "
              "first is the default). With \"Photos and videos only\", only photos, videos and the files that belong "
              "to them are copied; every other file, and what cameras and computers leave beside them, is left out "
              "and counted in the log.\n"
              "4. Press Process (or Enter). Stop ends the run after the current group of files, or at once within a "
              "large file, which is then not copied; Close ends it "
              "there too and closes the window.\n"
              "Preview shows first what Process would do (how many files, which dates, numbered names, what is "
              "already there, whether it fits), with nothing written. After a run, \"Open Output Folder\" in the "
              "log's context menu (right-click) shows the result.\n\n"
              "The files in the input folder are only read: nothing there is moved, renamed or deleted.\n\n"
              "Right-click the window, or press Shift+F10 or the Menu key, to copy the log or to see About Kelvaro.");
}

TEST(HelpText, TheDateTakenOnlyWhereTheWindowOffersIt) {
    const std::string strWithout = HelpText(false, "About is in the window menu.");
    EXPECT_EQ(strWithout.find("date taken"), std::string::npos);
    // Built from the table: the quoted shown label, a space, then the choice's help phrase, as in
    // "Overwrite" followed by "copies over the file there".
    for (const CCollisionChoice& choice : kCollisionChoices) {
        EXPECT_NE(strWithout.find("\"" + choice.ShownLabel() + "\" " + choice.pszHelp), std::string::npos)
            << choice.pszFlag;
    }
    EXPECT_TRUE(strWithout.ends_with("deleted.\n\nAbout is in the window menu."));
    // With no closing text the blank line before it goes too.
    EXPECT_TRUE(HelpText(false, "").ends_with("deleted."));
}

}  // namespace
}  // namespace kelvaro
