#pragma once

#include "datetaken/ByteSource.h"
#include "datetaken/DateTakenReader.h"
#include "datetaken/TakenOutcome.h"

namespace kelvaro {

// The date a QuickTime or MP4 movie was taken, read from its boxes without any library:
// Apple's creation date (the "com.apple.quicktime.creationdate" key under moov/meta, else
// under moov/udta/meta; a local time with its offset: its calendar day as written) where
// present, else the creation time of the movie header (moov/mvhd, versions 0 and 1: seconds
// since 1904 in UTC) from 1970 on. A movie whose tracks all hold sound has no date taken.
// Sizes of 32 and 64 bits; a size of 0 runs to the end of the file. Only the boxes on those
// paths are read, each at most once and within its parent; the walk never recurses and stops
// after a fixed number of boxes, so no nesting, count or size in the file can make it run long.
// Date with taken set; NoDate when the header says "not set" or a time before 1970, or the
// movie is all sound; Damaged, TooLarge otherwise.
ETakenOutcome ReadQuickTimeDate(CByteSource& source, CDateTaken& taken);

}  // namespace kelvaro
