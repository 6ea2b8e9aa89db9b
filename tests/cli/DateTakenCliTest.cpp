// kelvaro-sort --date=taken over real photos and movies, made at test time.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "support/Command.h"
#include "support/MediaFixtures.h"
#include "support/TempTree.h"

namespace kelvaro {
namespace {

using test::CTempTree;
using test::ReadFile;
using test::RunCommand;
using test::UtcTime;

TEST(KelvaroSortDateTaken, PhotosAndMoviesGoByTheirDateTakenTheRestByLastWrite) {
    CTempTree tree;
    const std::int64_t kLastWrite = UtcTime(2023, 5, 1);
    const std::string strPhoto = test::PhotoBytes(test::EPhoto::Jpeg, {"2019:07:04 23:30:00", "", "", ""});
    const std::string strMovie = test::MovieBytes("isom", UtcTime(2021, 3, 2, 23, 30));
    tree.MakeFile("in/IMG_0001.JPG", strPhoto, kLastWrite);
    tree.MakeFile("in/VID_0002.MP4", strMovie, kLastWrite);
    tree.MakeFile("in/notes.txt", "notes", kLastWrite);
    ::setenv("TZ", "UTC-1", 1);  // one hour east: the movie's 23:30 UTC is the next day here, the photo's is not

    const auto taken = RunCommand({KELVARO_SORT, "--date=taken", tree.Path("in"), tree.Path("taken")});
    EXPECT_EQ(taken.nExit, 0) << taken.strErr;
    EXPECT_EQ(taken.strOut, "Done!\nFiles copied: 3\nFiles dated by last write (no date taken): 1\n");
    EXPECT_EQ(ReadFile(tree.Path("taken/2019-07-04/IMG_0001.JPG")), strPhoto);
    EXPECT_EQ(ReadFile(tree.Path("taken/2021-03-03/VID_0002.MP4")), strMovie);
    EXPECT_EQ(ReadFile(tree.Path("taken/2023-05-01/notes.txt")), "notes");

    const auto modified = RunCommand({KELVARO_SORT, "--date=modified", tree.Path("in"), tree.Path("modified")});
    EXPECT_EQ(modified.strOut, "Done!\nFiles copied: 3\n");
    EXPECT_EQ(ReadFile(tree.Path("modified/2023-05-01/IMG_0001.JPG")), strPhoto);
}

}  // namespace
}  // namespace kelvaro
