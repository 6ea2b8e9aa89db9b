#pragma once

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
// Exif.Photo.DateTimeOriginal; false for everything else (no EXIF segment, an unusual layout,
// a directory too large or out of bounds, a refused or failed read), which the caller then
// reads the full way. The segments looked at are bounded, so no file can make it run long.
bool FindJpegOriginalDate(CByteSource& source, std::string& strText);

}  // namespace kelvaro
