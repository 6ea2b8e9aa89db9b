// kelvaro_bench_media: writes a reproducible tree of photos and movies for the date-taken
// comparisons, made by hand as cameras lay them out: JPEGs with an EXIF segment (a thumbnail
// in it), an XMP segment and the picture data after them; raw files (TIFF) with their EXIF
// directory near the start and the picture after it; movies with their media data first and
// the movie box at the end.

#include <sys/stat.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "MediaBytes.h"

namespace {

const char* const kUsage =
    "Usage: kelvaro_bench_media ROOT jpeg|raw|movie FILES SIZE FOLDERS\n"
    "Creates ROOT (it must not exist) holding FILES photos or movies of about SIZE bytes over\n"
    "FOLDERS folders (0: all in ROOT), each taken on one of 500 days from 2019-01-01 and last\n"
    "written on one of 30 days from 2023-01-06.\n";

bool Write(const std::string& strPath, const std::string& strBytes, long long nMtime) {
    std::ofstream out(strPath, std::ios::binary);
    out.write(strBytes.data(), static_cast<std::streamsize>(strBytes.size()));
    out.close();
    const struct utimbuf times = {static_cast<time_t>(nMtime), static_cast<time_t>(nMtime)};
    return out.good() && ::utime(strPath.c_str(), &times) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string strRoot = argv[1];
    const std::string strKind = argv[2];
    const long nFiles = std::atol(argv[3]);
    const auto nSize = static_cast<std::size_t>(std::atoll(argv[4]));
    const long nFolders = std::atol(argv[5]);
    if ((strKind != "jpeg" && strKind != "raw" && strKind != "movie") || nFiles < 0 || nFolders < 0 ||
        ::mkdir(strRoot.c_str(), 0777) != 0) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const long long kFirstWrite = 1672963200;  // 2023-01-06 00:00 UTC
    const long long kFirstTaken = 1546344000;  // 2019-01-01 12:00 UTC
    for (long i = 0; i < nFiles; ++i) {
        std::string strFolder = strRoot;
        if (nFolders > 0) {
            strFolder += "/f" + std::to_string(i % nFolders);
            ::mkdir(strFolder.c_str(), 0777);
        }
        const long long nTaken = kFirstTaken + (i * 7919 % 500) * 86400;
        const time_t nTakenTime = static_cast<time_t>(nTaken);
        struct tm taken {};
        ::gmtime_r(&nTakenTime, &taken);
        char szDate[80];
        std::snprintf(szDate, sizeof szDate, "%04d:%02d:%02d %02d:%02d:%02d", taken.tm_year + 1900, taken.tm_mon + 1,
                      taken.tm_mday, taken.tm_hour, taken.tm_min, taken.tm_sec);
        char szName[48];
        std::string strBytes;
        if (strKind == "jpeg") {
            std::snprintf(szName, sizeof szName, "IMG_%05ld.JPG", i);
            strBytes = kelvaro::bench::JpegBytes(szDate, nSize);
        } else if (strKind == "raw") {
            std::snprintf(szName, sizeof szName, "DSC_%05ld.NEF", i);
            strBytes = kelvaro::bench::TiffBytes(szDate, nSize);
        } else {
            std::snprintf(szName, sizeof szName, "VID_%05ld.MP4", i);
            strBytes = kelvaro::bench::MovieBytes(static_cast<std::uint32_t>(nTaken), nSize);
        }
        if (!Write(strFolder + "/" + szName, strBytes, kFirstWrite + (i % 30) * 86400)) {
            std::fprintf(stderr, "kelvaro_bench_media: cannot write %s/%s: %s\n", strFolder.c_str(), szName,
                         std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
