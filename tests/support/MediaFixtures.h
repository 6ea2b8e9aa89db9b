#pragma once

#include <cstdint>
#include <string>

#include "support/MovieFixtures.h"

namespace kelvaro::test {

// The dates a photo fixture carries; an empty text is left out.
struct CPhotoDates {
    std::string strOriginal;   // EXIF DateTimeOriginal
    std::string strDigitized;  // EXIF DateTimeDigitized (CreateDate)
    std::string strPsCreated;  // XMP photoshop:DateCreated
    std::string strXmpCreate;  // XMP xmp:CreateDate
};

enum class EPhoto { Jpeg, Png, WebP, Tiff };

// The bytes of a tiny image of that format with those dates, written by exiv2 itself.
std::string PhotoBytes(EPhoto format, const CPhotoDates& dates);

// Where the first JPEG segment whose contents begin with strSignature ("Exif", "http://ns.adobe.com")
// ends: the offset past it (0 where there is none).
std::size_t JpegSegmentEnd(const std::string& strJpeg, const std::string& strSignature);

// A PNG with a private chunk of nBytes in front of all its other chunks but the header, so
// that its metadata lies that far into the file.
std::string PngWithLeadingChunk(const std::string& strPng, std::size_t nBytes);
// The chunks inserted into a PNG right after its header chunk.
std::string PngWithChunksAfterHeader(const std::string& strPng, const std::string& strChunks);

// The PNG with strFind replaced by strReplace in its XMP packet (the iTXt chunk
// "XML:com.adobe.xmp" exiv2 writes), the chunk's length and CRC made right again.
std::string PngWithXmpChanged(const std::string& strPng, const std::string& strFind, const std::string& strReplace);

// A PNG chunk of that type (four letters) and data, with its CRC.
std::string PngChunk(const char* pszType, const std::string& strData);
// The bytes as a zlib stream of stored deflate blocks: what a PNG's compressed chunks hold,
// without compressing.
std::string ZlibStored(const std::string& strBytes);

// A Fujifilm raw file carrying DateTimeOriginal in its JPEG preview, made by hand: a format
// that is not read (its extension is not looked into, and its first bytes are no photo's).
std::string RafBytes(const std::string& strOriginal);

// A little-endian TIFF made by hand: its EXIF directory, holding DateTimeOriginal, at nExifAt
// (none when strOriginal is empty) and its XMP packet, holding photoshop:DateCreated, at nXmpAt.
std::string TiffWithFarExif(const std::string& strOriginal, std::size_t nExifAt, const std::string& strXmpCreated,
                            std::size_t nXmpAt);

// A HEIF EXIF item holding DateTimeOriginal, as phones store it: the offset of the TIFF header
// past its first four bytes (6), "Exif\0\0", then the TIFF structure exiv2 writes.
std::string HeifExifItem(const std::string& strOriginal);

// A BigTIFF made by hand, as libtiff writes one (tiffcp -8): the first directory right after the
// 16-byte header, with its XMP packet holding photoshop:DateCreated (none when strXmpCreated is
// empty) and a pointer to the EXIF directory holding DateTimeOriginal (none when strOriginal is
// empty); little-endian ("II") or big-endian ("MM").
std::string BigTiffBytes(const std::string& strOriginal, const std::string& strXmpCreated, bool bLittle = true);

// A HEIC (or AVIF) still of nSide x nSide pixels carrying DateTimeOriginal, made by heif-enc
// from a PNG with an eXIf chunk. Empty, with strWhyNot set, when heif-enc is not there or fails.
// heif-enc is a Linux program: on Windows the still is one made on the Linux side beforehand
// (kelvaro_make_media stills), read from the folder KELVARO_LINUX_MEDIA names.
std::string HeifBytes(int nSide, bool bAvif, const std::string& strOriginal, std::string& strWhyNot);

// The name of such a still in that folder.
std::string HeifStillName(int nSide, bool bAvif, const std::string& strOriginal);

}  // namespace kelvaro::test
