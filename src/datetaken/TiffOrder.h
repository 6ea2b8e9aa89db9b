#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvaro {

// The tags and the type that the readers of dates in TIFF structures look for.
constexpr std::uint16_t kTiffTagDateTimeOriginal = 0x9003;
constexpr std::uint16_t kTiffTagExifDirectory = 0x8769;
constexpr std::uint16_t kTiffTypeAscii = 2;
// The longest date text read; a date needs its first 11 characters.
constexpr std::size_t kTiffMaxDateText = 64;

// The numbers of a TIFF structure in its byte order: "II" little-endian, "MM" big-endian.
struct CTiffOrder {
    bool bLittle = true;

    std::uint16_t U16(const unsigned char* p) const {
        return static_cast<std::uint16_t>(bLittle ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1]);
    }
    std::uint32_t U32(const unsigned char* p) const {
        return bLittle ? std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
                             (std::uint32_t{p[3]} << 24)
                       : (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
                             std::uint32_t{p[3]};
    }
    std::uint64_t U64(const unsigned char* p) const {
        return bLittle ? std::uint64_t{U32(p)} | (std::uint64_t{U32(p + 4)} << 32)
                       : (std::uint64_t{U32(p)} << 32) | std::uint64_t{U32(p + 4)};
    }
};

}  // namespace kelvaro
