#pragma once

#include <cstdint>
#include <string>

#include "datetaken/ByteSource.h"
#include "datetaken/TakenOutcome.h"

namespace kelvaro {

// Where a TIFF-based file (TIFF, BigTIFF, the raw formats built on TIFF, ORF, RW2) keeps what
// its date taken is read from, found by walking its directories: the first directory and those
// chained to it, and the EXIF directory. Reads the directories and the date texts only, each
// within the file, a fixed number of directories at most, never one twice.
struct CTiffDates {
    std::string strExifOriginal;   // DateTimeOriginal of the EXIF directory
    std::string strImageOriginal;  // DateTimeOriginal of the first directories (TIFF/EP raw files)
    std::string strExifDigitized;  // DateTimeDigitized of the EXIF directory
    std::uint64_t nXmpAt = 0;      // the XMP packet (tag 700), where there is one
    std::uint64_t nXmpLength = 0;
    std::uint64_t nPreviewAt = 0;  // RW2: the embedded JPEG that carries the EXIF data
    std::uint64_t nPreviewLength = 0;

    // NoDate when the walk went through (whatever it found), Damaged where a directory lies
    // outside the file or is cut short, TooLarge where the source refused.
    static ETakenOutcome Find(CByteSource& source, CTiffDates& dates);
};

}  // namespace kelvaro
