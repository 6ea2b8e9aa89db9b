#include "datetaken/MediaFormat.h"

#include <array>

namespace kelvaro {
namespace {

// The major brands of ISO base media files that hold a still image (HEIF and its relatives,
// AVIF, Canon's CR3), and of those that hold only sound.
constexpr std::array<std::string_view, 13> kStillBrands = {"heic", "heix", "heim", "heis", "hevc", "hevx", "hevm",
                                                           "hevs", "mif1", "msf1", "avif", "avis", "crx "};
constexpr std::array<std::string_view, 5> kSoundBrands = {"M4A ", "M4B ", "M4P ", "F4A ", "F4B "};
// JPEG 2000 and JPEG XL files are made of the same boxes, but are neither.
constexpr std::array<std::string_view, 4> kOtherBrands = {"jp2 ", "jpx ", "mjp2", "jxl "};

// The first box of a QuickTime movie that has no file-type box (older cameras and editors).
constexpr std::array<std::string_view, 6> kMovieFirstBoxes = {"moov", "mdat", "wide", "free", "skip", "pnot"};

template <std::size_t N>
bool IsOneOf(std::string_view str, const std::array<std::string_view, N>& list) {
    for (const std::string_view item : list) {
        if (item == str) {
            return true;
        }
    }
    return false;
}

bool StartsWith(std::string_view head, std::string_view mark) {
    return head.substr(0, mark.size()) == mark;
}

}  // namespace

EMediaFormat SniffMediaFormat(std::string_view head) {
    using namespace std::string_view_literals;
    if (StartsWith(head, "\xff\xd8\xff"sv)) {
        return EMediaFormat::Jpeg;
    }
    if (StartsWith(head, "\x89PNG\r\n\x1a\n"sv)) {
        return EMediaFormat::Png;
    }
    if (StartsWith(head, "RIFF"sv) && head.size() >= 12 && head.substr(8, 4) == "WEBP"sv) {
        return EMediaFormat::WebP;
    }
    if (StartsWith(head, "II*\0"sv) || StartsWith(head, "MM\0*"sv)) {
        return EMediaFormat::Tiff;
    }
    // The whole fixed header: the mark 43, offsets of 8 bytes, a zero.
    if (StartsWith(head, "II+\0\x08\0\0\0"sv) || StartsWith(head, "MM\0+\0\x08\0\0"sv)) {
        return EMediaFormat::BigTiff;
    }
    if (StartsWith(head, "IIRO"sv) || StartsWith(head, "IIRS"sv) || StartsWith(head, "MMOR"sv)) {
        return EMediaFormat::Orf;
    }
    if (StartsWith(head, "IIU\0"sv)) {
        return EMediaFormat::Rw2;
    }
    if (head.size() < 12) {
        return EMediaFormat::Unknown;
    }
    const std::string_view type = head.substr(4, 4);
    if (type == "ftyp"sv) {
        const std::string_view brand = head.substr(8, 4);
        if (IsOneOf(brand, kStillBrands)) {
            return EMediaFormat::BmffStill;
        }
        if (IsOneOf(brand, kSoundBrands) || IsOneOf(brand, kOtherBrands)) {
            return EMediaFormat::Unknown;
        }
        return EMediaFormat::QuickTime;
    }
    if (IsOneOf(type, kMovieFirstBoxes)) {
        return EMediaFormat::QuickTime;
    }
    return EMediaFormat::Unknown;
}

}  // namespace kelvaro
