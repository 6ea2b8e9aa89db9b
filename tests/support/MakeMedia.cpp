// kelvaro_make_media: photos and videos made on Linux for the Windows tests, which run under
// Wine: the HEIC and AVIF stills come from heif-enc, a Linux program.
//
//   kelvaro_make_media stills FOLDER   the stills the shared tests read (DateTakenHeifTest),
//                                      named by HeifStillName; why.txt says why one is missing
//   kelvaro_make_media tree FOLDER     a tree of photos, videos and plain files, for a run of
//                                      both programs' --date=taken on the same files

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>

#include "support/MediaFixtures.h"
#include "support/TempTree.h"

namespace kelvaro::test {
namespace {

bool Write(const std::string& strPath, const std::string& strBytes, std::int64_t nMtime) {
    std::filesystem::create_directories(std::filesystem::path(strPath).parent_path());
    std::ofstream(strPath, std::ios::binary | std::ios::trunc) << strBytes;
    const struct timespec times[2] = {{nMtime, 0}, {nMtime, 0}};
    if (::utimensat(AT_FDCWD, strPath.c_str(), times, 0) != 0) {
        std::fprintf(stderr, "kelvaro_make_media: cannot write %s\n", strPath.c_str());
        return false;
    }
    return true;
}

// The stills DateTakenHeifTest reads: 64 and 16 pixels (exiv2 finds no EXIF in the smaller: it
// is read by hand), HEIC and AVIF.
int MakeStills(const std::string& strFolder) {
    const std::string strOriginal = "2019:07:04 23:30:00";
    std::string strWhyNot;
    for (const auto& [nSide, bAvif] : {std::pair{64, false}, std::pair{16, false}, std::pair{64, true}}) {
        const std::string strBytes = HeifBytes(nSide, bAvif, strOriginal, strWhyNot);
        if (!strBytes.empty() && !Write(strFolder + "/" + HeifStillName(nSide, bAvif, strOriginal), strBytes, 0)) {
            return 1;
        }
    }
    return strWhyNot.empty() || Write(strFolder + "/why.txt", strWhyNot, 0) ? 0 : 1;
}

// Cards, phones, scans and documents: dates taken of every kind, files without one, damaged
// ones, the same name in two folders on the same day, names whose order differs between byte
// order and letter case, and times on both sides of the daylight-saving changes that the
// United States moved in 2007 (19 March 2005 and 29 October 2006 in New York).
int MakeTree(const std::string& strRoot) {
    const std::int64_t kMay1 = UtcTime(2023, 5, 1);
    const std::int64_t kMarch2005 = UtcTime(2005, 3, 20, 4, 30);
    const std::int64_t kOctober2006 = UtcTime(2006, 10, 30, 4, 30);
    const auto Jpeg = [](const std::string& strOriginal) {
        return PhotoBytes(EPhoto::Jpeg, {strOriginal, "", "", ""});
    };
    bool bOk = true;
    const auto Put = [&](const std::string& strRelative, const std::string& strBytes, std::int64_t nMtime = 0) {
        bOk = Write(strRoot + "/" + strRelative, strBytes, nMtime != 0 ? nMtime : kMay1) && bOk;
    };
    for (int i = 1; i <= 5; ++i) {
        Put("DCIM/100CAMRA/IMG_000" + std::to_string(i) + ".JPG", Jpeg("2019:07:04 2" + std::to_string(i) + ":00:00"));
    }
    Put("DCIM/100CAMRA/IMG_0006.JPG", PhotoBytes(EPhoto::Jpeg, {"", "2018:01:02 10:00:00", "", ""}));
    Put("DCIM/100CAMRA/IMG_0007.JPG", PhotoBytes(EPhoto::Jpeg, {}), kMarch2005);
    Put("DCIM/100CAMRA/IMG_0008.CR2", PhotoBytes(EPhoto::Tiff, {"2020:02:29 08:00:00", "", "", ""}));
    Put("DCIM/101CAMRA/IMG_0001.JPG", Jpeg("2019:07:04 09:00:00") + "another card");
    Put("DCIM/101CAMRA/IMG_0002.JPG", PhotoBytes(EPhoto::Jpeg, {"", "", "", "2016-05-06T07:08:09Z"}));
    Put("scans/scan.tif", PhotoBytes(EPhoto::Tiff, {"2010:09:30 10:00:00", "", "", ""}));
    Put("scans/far.tif", TiffWithFarExif("2010:10:01 10:00:00", 300000, "2010-01-01", 64));
    Put("scans/only-xmp.TIF", PhotoBytes(EPhoto::Tiff, {"", "", "2017-03-04", ""}));
    Put("png/shot.png", PhotoBytes(EPhoto::Png, {"2016:05:06 10:00:00", "", "", ""}));
    Put("png/web.webp", PhotoBytes(EPhoto::WebP, {"", "", "", "2016-05-07T07:08:09"}));
    std::string strWhyNot;
    for (const auto& [pszName, nSide, bAvif, pszOriginal] :
         {std::tuple{"IMG_1001.HEIC", 64, false, "2021:12:24 18:00:00"},
          std::tuple{"IMG_1002.HEIC", 16, false, "2021:12:24 19:00:00"},
          std::tuple{"IMG_1003.avif", 64, true, "2021:12:25 08:00:00"}}) {
        const std::string strBytes = HeifBytes(nSide, bAvif, pszOriginal, strWhyNot);
        if (strBytes.empty()) {
            std::fprintf(stderr, "kelvaro_make_media: no %s: %s\n", pszName, strWhyNot.c_str());
        } else {
            Put(std::string("phone/") + pszName, strBytes, kOctober2006);
        }
    }
    Put("phone/IMG_1004.MOV", FileType("qt  ") + Box("moov", MovieHeader(UtcTime(2022, 1, 1, 4, 30)) +
                                                                 AppleCreationDate("2021-12-31T23:30:00-0500")));
    Put("phone/VID_1005.MP4", MovieBytes("isom", kMarch2005));
    Put("phone/VID_1006.3gp", MovieBytes("3gp4", kOctober2006));
    Put("phone/clip.m4v", MovieBytes("M4V ", UtcTime(2023, 3, 13, 3, 30)));
    Put("phone/VID_1007.mp4", MovieBytes("isom", 0), kOctober2006);
    // Dated by their names (a messenger's copy without metadata; Pixel's name in UTC, near
    // midnight), by Apple's date in user data, by a HEIC's EXIF item exiv2 gives up on, a BigTIFF.
    Put("phone/IMG-20211224-WA0003.jpg", PhotoBytes(EPhoto::Jpeg, {}), kOctober2006);
    Put("phone/PXL_20211225_043000123.jpg", PhotoBytes(EPhoto::Jpeg, {}), kOctober2006);
    Put("phone/VID_1008.3g2",
        FileType("3g2a") + Box("moov", MovieHeader(UtcTime(2022, 1, 1, 4, 30)) + Track("vide") +
                                           Box("udta", AppleCreationDate("2021-12-31T23:30:00-0500", true))));
    Put("phone/IMG_1009.HEIC", HeicBytes({HeifExifItem("2021:12:26 10:00:00"), IccProfile(564, 560)}));
    Put("scans/big.tif", BigTiffBytes("2010:10:02 10:00:00", ""));
    Put("docs/notes.txt", "notes", kMarch2005);
    Put("docs/README", "read me", kOctober2006);
    Put("docs/B.txt", "capital", kMay1);
    Put("docs/a.txt", "small", kMay1);
    Put("docs/_.txt", "underscore", kMay1);
    Put("docs/\xc3\x89t\xc3\xa9 2019.txt", "summer", kMay1);
    Put("docs/report.pdf", "%PDF-1.4", kMay1);
    Put("broken/cut.jpg", Jpeg("2019:07:04 10:00:00").substr(0, 40), kMarch2005);
    Put("broken/text.jpg", std::string(200, 'x'), kMarch2005);
    Put("broken/cut.mp4", MovieBytes("isom", kMarch2005).substr(0, 40), kOctober2006);
    return bOk ? 0 : 1;
}

}  // namespace
}  // namespace kelvaro::test

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "stills") == 0) {
        return kelvaro::test::MakeStills(argv[2]);
    }
    if (argc == 3 && std::strcmp(argv[1], "tree") == 0) {
        return kelvaro::test::MakeTree(argv[2]);
    }
    std::fprintf(stderr, "usage: kelvaro_make_media stills|tree FOLDER\n");
    return 2;
}
