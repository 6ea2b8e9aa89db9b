#pragma once

#include <cstdint>
#include <string>

#include "datetaken/ByteSource.h"

namespace kelvaro {

// The DateTimeOriginal of a JPEG's EXIF block read without a metadata library, for the common
// case only: a camera's JPEG carries its date in the EXIF directory that the first APP1 "Exif"
// segment's first directory points to, and nothing else of the file (maker notes, XMP, IPTC,
// thumbnails, profiles) has any say in the date then. Reads the segment headers up to the
// picture (each segment must be whole: a file cut before its picture is left to the full
// reading, which calls it damaged), the first directory and the EXIF directory, and the text.
//
// true with strText set (up to its first NUL) only where exiv2 reads the same entry as
// Exif.Photo.DateTimeOriginal, and bEndsEarly where the file ends between two segments before
// its picture (exiv2 reads it all the same); false for everything else (no EXIF segment, an
// unusual layout, a directory too large or out of bounds, a refused or failed read), which the
// caller then reads the full way. The segments looked at are bounded, so no file can make it
// run long.
bool FindJpegOriginalDate(CByteSource& source, std::string& strText, bool& bEndsEarly);

// What the segments of a JPEG before its picture hold, for a file the full reading gives up on
// or reads although it is cut short: the first APP1 EXIF segment's TIFF structure and the first
// XMP packet, each as far as the file holds it.
struct CJpegSegments {
    std::uint64_t nExifAt = 0;  // the TIFF structure
    std::uint64_t nExifLength = 0;
    std::uint64_t nXmpAt = 0;  // the packet
    std::uint64_t nXmpLength = 0;
    bool bCutShort = false;  // it ends before its picture: between two segments, or inside one
};

// Walks the segments from the start of the file to its picture (at most as many as the quick
// reading), through fill bytes between them; a segment that runs past the end of the file ends
// the walk. false where the file is no JPEG, a read is refused or fails, or something that is
// no segment stands where one should: the walk then says nothing of where the file ends, but
// the segments it found before are as it says.
bool WalkJpegSegments(CByteSource& source, CJpegSegments& segments);

}  // namespace kelvaro
