#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvaro::bench {

// Photos and movies made by hand as cameras lay them out (strDate: an EXIF date text).

// A little-endian TIFF, as raw files are: IFD0 (width, strip, EXIF pointer) and an EXIF
// directory with DateTimeOriginal and DateTimeDigitized near the start; nExtra bytes of other
// data (a thumbnail, the picture) after them.
std::string TiffBytes(const std::string& strDate, std::size_t nExtra);

// A JPEG of about nSize bytes: an EXIF segment, an XMP segment, the picture data. From a
// megabyte on, as a camera writes it: a thumbnail in the EXIF segment and a larger XMP packet.
std::string JpegBytes(const std::string& strDate, std::size_t nSize);

// A movie of about nSize bytes, its media data first and its movie box (created at nCreated,
// seconds since 1970 UTC, and two tracks' sample tables) at the end.
std::string MovieBytes(std::uint32_t nCreated, std::size_t nSize);

}  // namespace kelvaro::bench
