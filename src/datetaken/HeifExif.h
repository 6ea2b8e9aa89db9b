#pragma once

#include <cstdint>

#include "datetaken/ByteSource.h"

namespace kelvaro {

// Where a HEIF still (HEIC, HEIF, AVIF) keeps its EXIF block, found without a metadata
// library: the first item of type "Exif" listed in the file's meta/iinf, its one extent in
// meta/iloc (in the file, or in meta/idat), and past the offset its first four bytes give,
// the TIFF structure. Reads the top-level boxes, the children of meta, the item entries and
// the location box only, each a fixed number of boxes at most and within its parent, the
// location box no larger than 1 MiB; never recurses.
//
// true with the TIFF structure's place (nTiffAt, nTiffLength, within the file); false where
// the file has no such item or its place cannot be had (damaged, out of the file, refused).
bool FindHeifExif(CByteSource& source, std::uint64_t& nTiffAt, std::uint64_t& nTiffLength);

}  // namespace kelvaro
