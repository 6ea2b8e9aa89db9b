#pragma once

#include <cstddef>
#include <string_view>

namespace kelvaro {

// What a file's first bytes say it is, among exactly the formats whose date taken is read.
// Everything else (other raw formats, sound, JPEG 2000, a WAVE sound named .webp, ...) is
// Unknown and reaches no parser.
enum class EMediaFormat {
    Unknown,
    Jpeg,
    Png,
    WebP,
    Tiff,       // TIFF and the raw formats built on it: CR2, NEF, ARW, DNG, PEF
    BigTiff,    // TIFF with 64-bit offsets (scans and stitched panoramas past 4 GiB)
    Orf,        // Olympus raw: TIFF with a mark of its own
    Rw2,        // Panasonic raw: likewise
    BmffStill,  // an ISO base media file holding a still: HEIC, HEIF, AVIF, CR3
    QuickTime,  // a movie: MP4, MOV, 3GP, M4V
};

// How many first bytes SniffMediaFormat needs.
inline constexpr std::size_t kSniffBytes = 16;

// The format of a file by its first bytes (fewer than kSniffBytes: the whole file). Fixed
// marks at fixed places only: it reads nothing else and trusts no length.
EMediaFormat SniffMediaFormat(std::string_view head);

}  // namespace kelvaro
