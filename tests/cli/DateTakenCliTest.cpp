// kelvaro-sort --date=taken over real photos and movies, made at test time, and over the files
// that crashed or stalled a run when metadata was parsed in the copying process.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/CaseName.h"
#include "support/Command.h"
#include "support/MediaFixtures.h"
#include "support/TempTree.h"
#include "support/TreeCheck.h"

namespace kelvaro {
namespace {

using test::Be32;
using test::Box;
using test::CTempTree;
using test::FileType;
using test::MovieHeader;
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

// A photo whose metadata holds no date goes by the date in its name; the plan says for each file
// what dated it, and the closing lines count the names and the last writes.
TEST(KelvaroSortDateTaken, ThePlanSaysWhatDatedEachFile) {
    CTempTree tree;
    const std::int64_t kLastWrite = UtcTime(2023, 5, 1);
    tree.MakeFile("in/IMG_0001.JPG", test::PhotoBytes(test::EPhoto::Jpeg, {"2019:07:04 23:30:00", "", "", ""}),
                  kLastWrite);
    tree.MakeFile("in/IMG-20230106-WA0001.jpg", test::PhotoBytes(test::EPhoto::Jpeg, {}), kLastWrite);
    tree.MakeFile("in/notes.txt", "notes", kLastWrite);
    ::setenv("TZ", "UTC0", 1);
    const auto plan =
        RunCommand({KELVARO_SORT, "--date=taken", "--dry-run", "--verbose", tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(plan.nExit, 0) << plan.strErr;
    EXPECT_EQ(plan.strOut.rfind("IMG-20230106-WA0001.jpg\t2023-01-06/IMG-20230106-WA0001.jpg\tnew\tfile name\n"
                                "IMG_0001.JPG\t2019-07-04/IMG_0001.JPG\tnew\tmetadata\n"
                                "notes.txt\t2023-05-01/notes.txt\tnew\tlast write\n",
                                0),
              0u)
        << plan.strOut;
    EXPECT_NE(plan.strOut.find("\nFiles dated by file name: 1\nFiles dated by last write (no date taken): 1\n"),
              std::string::npos)
        << plan.strOut;
    const auto run = RunCommand({KELVARO_SORT, "--date=taken", tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(run.strOut,
              "Done!\nFiles copied: 3\nFiles dated by file name: 1\n"
              "Files dated by last write (no date taken): 1\n");
    const auto help = RunCommand({KELVARO_SORT, "--help"});
    EXPECT_NE(help.strOut.find("metadata, file name or last write"), std::string::npos) << help.strOut;
}

// The files that ended or stalled a run, or were dated wrong, each among 20 ordinary files.
struct CBadFileCase {
    const char* pszName;
    friend void PrintTo(const CBadFileCase& c, std::ostream* pOut) { *pOut << c.pszName; }
    std::string strFile;
    std::function<void(CTempTree& tree, const std::string& strPath)> make;
    std::string strFolder;  // where it must land
    // The reason its line gives ("*": any), empty for none. By last write the line is "Cannot read
    // the date taken of ...", otherwise the file is dated by what it holds intact, and says so.
    std::string strWhyNot;
};

constexpr std::int64_t kBadLastWrite = 1643803200;  // 2022-02-02 12:00 UTC
const std::string kByLastWrite = "2022-02-02";
const std::string kDamaged = "its metadata is damaged or cut short";

std::function<void(CTempTree&, const std::string&)> Bytes(std::function<std::string()> make) {
    return [make](CTempTree& tree, const std::string& strPath) { tree.MakeFile(strPath, make(), kBadLastWrite); };
}

std::string Movie(const std::string& strContents) {
    return FileType("qt  ") + Box("moov", strContents);
}

std::string NestedBoxes(const char* pszType, int nLevels) {
    std::string str;
    for (int i = 0; i < nLevels; ++i) {
        str += Be32(static_cast<std::uint32_t>(8 * (nLevels - i))) + pszType;
    }
    return str;
}

// A WAVE sound of 406 bytes: RIFF like WebP, but no photo.
std::string WaveBytes() {
    const std::string strFormat("\x01\x00\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00", 16);
    return std::string("RIFF\x8e\x01\0\0WAVEfmt \x10\0\0\0", 20) + strFormat + "data" + std::string("\x6a\x01\0\0", 4) +
           std::string(362, '\x11');
}

const std::int64_t kJuly4Late = UtcTime(2019, 7, 4, 23, 30);

class KelvaroSortBadFileTest : public ::testing::TestWithParam<CBadFileCase> {};

TEST_P(KelvaroSortBadFileTest, CostsOnlyItsOwnDateTaken) {
    const CBadFileCase& c = GetParam();
    CTempTree tree;
    const std::string strPhoto = test::PhotoBytes(test::EPhoto::Jpeg, {"2019:07:04 10:00:00", "", "", ""});
    for (int i = 0; i < 10; ++i) {
        tree.MakeFile("in/IMG_00" + std::to_string(10 + i) + ".JPG", strPhoto + std::to_string(i), UtcTime(2023, 5, 1));
        tree.MakeFile("in/note" + std::to_string(i) + ".txt", "note " + std::to_string(i), UtcTime(2023, 5, 1));
    }
    c.make(tree, "in/" + c.strFile);
    const auto sources = test::Snapshot(tree.Path("in"));
    ::setenv("TZ", "UTC0", 1);

    const auto result = RunCommand({KELVARO_SORT, "--date=taken", tree.Path("in"), tree.Path("out")});
    EXPECT_EQ(result.nExit, 0) << result.strErr;
    // One line for the bad file where its date taken cannot be read, or is read from a damaged
    // file, none otherwise; the count of files dated by last write has it where it goes so.
    const std::string strPath = tree.Path("in/" + c.strFile);
    std::vector<std::string> lines;
    std::vector<std::string> whyNot;
    std::istringstream out(result.strOut);
    for (std::string strLine; std::getline(out, strLine);) {
        lines.push_back(strLine);
        if (strLine.find("'" + strPath + "'") != std::string::npos) {
            whyNot.push_back(strLine);
        }
    }
    const std::string strPrefix = c.strFolder == kByLastWrite
                                      ? "Cannot read the date taken of '" + strPath + "': "
                                      : "Dated '" + strPath + "' by the date taken it holds intact: ";
    if (c.strWhyNot.empty()) {
        EXPECT_EQ(whyNot, std::vector<std::string>{});
    } else {
        ASSERT_EQ(whyNot.size(), 1u) << result.strOut;
        EXPECT_EQ(whyNot[0].substr(0, strPrefix.size()), strPrefix);
        if (c.strWhyNot != "*") {
            EXPECT_EQ(whyNot[0].substr(strPrefix.size()), c.strWhyNot);
        }
    }
    ASSERT_GE(lines.size(), 3u) << result.strOut;
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()),
              (std::vector<std::string>{"Done!", "Files copied: 21",
                                        "Files dated by last write (no date taken): " +
                                            std::to_string(c.strFolder == kByLastWrite ? 11 : 10)}));
    // Every file copied whole, the bad one where it belongs.
    EXPECT_EQ(test::CheckOutput(tree.Path("out"), sources), std::vector<std::string>{});
    struct stat st {};
    EXPECT_EQ(::stat(tree.Path("out/" + c.strFolder + "/" + c.strFile).c_str(), &st), 0);
    EXPECT_EQ(test::Snapshot(tree.Path("out")).size(), 21u);
}

INSTANTIATE_TEST_SUITE_P(
    Reproductions, KelvaroSortBadFileTest,
    ::testing::Values(
        // Data references of kinds that overran another reader's buffers: not on the way to the
        // date, which is read.
        CBadFileCase{"UrlUrnDcomAtoms", "clip.mov", Bytes([] {
                         const std::string strRefs = Box("url ", Be32(0xffffffff) + "x") + Box("urn ", "\x01") +
                                                     Box("dcom", std::string(5, '\xff'));
                         return Movie(
                             MovieHeader(kJuly4Late) +
                             Box("trak",
                                 Box("mdia", Box("minf", Box("dinf", Box("dref", Be32(0) + Be32(3) + strRefs))))));
                     }),
                     "2019-07-04", ""},
        CBadFileCase{"NestedMovies150000", "deep.mov", Bytes([] { return NestedBoxes("moov", 150000); }), kByLastWrite,
                     kDamaged},
        CBadFileCase{"MutatedMp4", "mutant.mp4",
                     Bytes([] { return test::MovieBytes("isom", kJuly4Late).replace(40, 6, "\xff\x07\0\0\xff\xff"); }),
                     kByLastWrite, kDamaged},
        // Quadratic in the nesting for exiv2's reader of ISO base media: the reader's limits end it.
        CBadFileCase{"NestedItemProperties40000", "deep.heic", Bytes([] {
                         return FileType("heic") +
                                Box("meta", std::string(4, '\0') +
                                                Box("hdlr", std::string(8, '\0') + "pict" + std::string(13, '\0')) +
                                                NestedBoxes("iprp", 40000));
                     }),
                     kByLastWrite, "*"},
        CBadFileCase{"GigabyteOfZerosAfterTheFirstBox", "zeros.mp4",
                     [](CTempTree& tree, const std::string& strPath) {
                         const std::string strFile = tree.MakeFile(strPath, FileType("isom"), kBadLastWrite);
                         ASSERT_EQ(::truncate(strFile.c_str(), off_t{1} << 30), 0);
                         const struct timespec times[2] = {{kBadLastWrite, 0}, {kBadLastWrite, 0}};
                         ASSERT_EQ(::utimensat(AT_FDCWD, strFile.c_str(), times, 0), 0);
                     },
                     kByLastWrite, kDamaged},
        CBadFileCase{"SampleDescriptionCountOfFourBillion", "count.mov", Bytes([] {
                         return Box("ftyp", "qt  " + Be32(0) + "qt  ") +
                                Box("moov", Box("trak", Box("stsd", Be32(0) + Be32(0xffffffff))));
                     }),
                     kByLastWrite, kDamaged},
        CBadFileCase{"WaveNamedWebP", "sound.webp", Bytes(WaveBytes), kByLastWrite,
                     "its contents are not a photo or video format that is read"},
        CBadFileCase{"WaveNamedJpeg", "sound.jpg", Bytes(WaveBytes), kByLastWrite,
                     "its contents are not a photo or video format that is read"},
        // Dated wrong or not at all before.
        CBadFileCase{"TiffWithItsExifPastItsFirstBlock", "scan.tif",
                     Bytes([] { return test::TiffWithFarExif("2010:09:30 10:00:00", 300000, "2010-01-01", 64); }),
                     "2010-09-30", ""},
        CBadFileCase{"MovieHeaderVersion1", "v1.mp4", Bytes([] { return Movie(MovieHeader(kJuly4Late, 1)); }),
                     "2019-07-04", ""},
        CBadFileCase{"LargeMediaDataSize", "large.mp4", Bytes([] {
                         return FileType("isom") + Box("mdat", std::string(4000, 'm'), true) +
                                Box("moov", MovieHeader(kJuly4Late));
                     }),
                     "2019-07-04", ""},
        // Cut short by an interrupted transfer within the XMP packet after its EXIF segment: its
        // DateTimeOriginal is intact.
        CBadFileCase{"JpegCutAfterItsExif", "cut.jpg", Bytes([] {
                         const std::string strJpeg =
                             test::PhotoBytes(test::EPhoto::Jpeg, {"2019:07:04 23:30:00", "", "2017-03-04", ""});
                         return strJpeg.substr(0, test::JpegSegmentEnd(strJpeg, "Exif") + 100);
                     }),
                     "2019-07-04", kDamaged},
        // A date that was lost without a word: an XMP packet with bytes after its end marker is
        // read up to it; one that cannot be read at all but names a date gets its line.
        CBadFileCase{"PngXmpWithBytesAfterItsEnd", "scan.png", Bytes([] {
                         return test::PngWithXmpChanged(test::PhotoBytes(test::EPhoto::Png, {"", "", "2017-03-04", ""}),
                                                        "<?xpacket end=\"w\"?>", "<?xpacket end=\"w\"?>\n\x1a<x:stray");
                     }),
                     "2017-03-04", ""},
        CBadFileCase{"PngXmpUnreadableNamingADate", "scan.png", Bytes([] {
                         return test::PngWithXmpChanged(test::PhotoBytes(test::EPhoto::Png, {"", "", "2017-03-04", ""}),
                                                        "</rdf:RDF>", "</rdf:RFD>");
                     }),
                     kByLastWrite, kDamaged},
        CBadFileCase{"AppleCreationDate", "phone.mov", Bytes([] {
                         return Movie(MovieHeader(kJuly4Late) + test::AppleCreationDate("2019-07-05T01:30:00+0200"));
                     }),
                     "2019-07-05", ""}),
    test::CCaseName());

}  // namespace
}  // namespace kelvaro
