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

namespace {

const char* const kUsage =
    "Usage: kelvaro_bench_media ROOT jpeg|raw|movie FILES SIZE FOLDERS\n"
    "Creates ROOT (it must not exist) holding FILES photos or movies of about SIZE bytes over\n"
    "FOLDERS folders (0: all in ROOT), each taken on one of 500 days from 2019-01-01 and last\n"
    "written on one of 30 days from 2023-01-06.\n";

std::string Le16(unsigned n) {
    return {static_cast<char>(n & 0xff), static_cast<char>((n >> 8) & 0xff)};
}
std::string Le32(std::uint32_t n) {
    return Le16(n & 0xffff) + Le16(n >> 16);
}
std::string Be32(std::uint32_t n) {
    return {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xff), static_cast<char>((n >> 8) & 0xff),
            static_cast<char>(n & 0xff)};
}
std::string Entry(unsigned nTag, unsigned nType, std::uint32_t nCount, std::uint32_t nValue) {
    return Le16(nTag) + Le16(nType) + Le32(nCount) + Le32(nValue);
}

// A little-endian TIFF: IFD0 (width, strip, EXIF pointer) and an EXIF directory with both
// dates; nExtra bytes of other data (a thumbnail, the picture) follow.
std::string Tiff(const std::string& strDate, std::size_t nExtra) {
    const std::uint32_t nExif = 8 + 2 + 4 * 12 + 4;
    const std::uint32_t nDates = nExif + 2 + 2 * 12 + 4;
    const std::uint32_t nData = nDates + 40;
    std::string str = "II*" + std::string(1, '\0') + Le32(8);
    str += Le16(4) + Entry(0x0100, 4, 1, 4000) + Entry(0x0111, 4, 1, nData) +
           Entry(0x0117, 4, 1, static_cast<std::uint32_t>(nExtra)) + Entry(0x8769, 4, 1, nExif) + Le32(0);
    str += Le16(2) + Entry(0x9003, 2, 20, nDates) + Entry(0x9004, 2, 20, nDates + 20) + Le32(0);
    str += strDate + '\0' + strDate + '\0';
    return str + std::string(nExtra, '\x5a');
}

// A camera's JPEG (of a megabyte or more) carries a thumbnail in its EXIF segment and XMP; a
// small one only its dates.
std::string Jpeg(const std::string& strDate, std::size_t nSize) {
    const bool bCamera = nSize >= 1024 * 1024;
    const std::string strExif = "Exif" + std::string(2, '\0') + Tiff(strDate, bCamera ? 24000 : 0);
    const std::string strXmp = "http://ns.adobe.com/xap/1.0/" + std::string(1, '\0') +
                               "<x:xmpmeta xmlns:x='adobe:ns:meta/'>" + std::string(bCamera ? 3000 : 0, ' ') +
                               "</x:xmpmeta>";
    std::string str = "\xff\xd8";
    for (const std::string* pSegment : {&strExif, &strXmp}) {
        str += "\xff\xe1" + std::string(1, static_cast<char>((pSegment->size() + 2) >> 8)) +
               std::string(1, static_cast<char>((pSegment->size() + 2) & 0xff)) + *pSegment;
    }
    str += "\xff\xda" + std::string(1, '\0') + "\x0c" + std::string(10, '\0');
    if (str.size() + 2 < nSize) {
        str += std::string(nSize - str.size() - 2, '\x5a');
    }
    return str + "\xff\xd9";
}

std::string Box(const char* pszType, const std::string& strBody) {
    return Be32(static_cast<std::uint32_t>(8 + strBody.size())) + pszType + strBody;
}

std::string Movie(std::uint32_t nCreated, std::size_t nSize) {
    const std::uint32_t nSince1904 = nCreated + 2082844800u;
    const std::string strHeader =
        std::string(4, '\0') + Be32(nSince1904) + Be32(nSince1904) + Be32(1000) + Be32(60000) + std::string(80, '\0');
    // A track with sample tables of a few kilobytes, as a minute of video has.
    const std::string strTrack = Box("trak", Box("mdia", Box("minf", Box("stbl", std::string(6000, '\x11')))));
    const std::string strMovie = Box("moov", Box("mvhd", strHeader) + strTrack + strTrack);
    const std::string strType = Box("ftyp", "isom" + Be32(0) + "isommp41");
    const std::size_t nMedia =
        nSize > strType.size() + strMovie.size() + 8 ? nSize - strType.size() - strMovie.size() : 8;
    return strType + Be32(static_cast<std::uint32_t>(nMedia)) + "mdat" + std::string(nMedia - 8, '\x5a') + strMovie;
}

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
            strBytes = Jpeg(szDate, nSize);
        } else if (strKind == "raw") {
            std::snprintf(szName, sizeof szName, "DSC_%05ld.NEF", i);
            strBytes = Tiff(szDate, nSize);
        } else {
            std::snprintf(szName, sizeof szName, "VID_%05ld.MP4", i);
            strBytes = Movie(static_cast<std::uint32_t>(nTaken), nSize);
        }
        if (!Write(strFolder + "/" + szName, strBytes, kFirstWrite + (i % 30) * 86400)) {
            std::fprintf(stderr, "kelvaro_bench_media: cannot write %s/%s: %s\n", strFolder.c_str(), szName,
                         std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
