#pragma once

#include <string_view>

#include "datetaken/DateTakenReader.h"

namespace kelvaro {

// The date a photo's or video's own name says it was taken, as phones, messengers and cameras
// name what they save: WhatsApp (IMG-20230106-WA0001.jpg, VID-..., and "WhatsApp Image
// 2023-01-06 at 10.11.12.jpeg" from its desktop program), Android and most phone cameras
// (IMG_20211231_235959.jpg, VID_...), Pixel (PXL_20230107_013000123.jpg, a time in UTC),
// screenshots (Screenshot_20220315-101112.png, "Screenshot 2022-03-15 at 10.11.12.png", "Screen
// Shot 2022-03-15 at 10.11.12 AM.png"), Signal (signal-2022-09-18-201530.jpg,
// signal-2022-09-18-20-15-30-123.jpg), and plain 20211231_235959 and "2021-12-31 23.59.59"
// names. The name must start with one of these forms, in any letter case, and what follows a
// number must not be a further digit.
//
// True with taken set where it does and its date is a real calendar day from 1990 to
// nLatestYear (with a real time of day where the form has one): a wall-clock date, the day as
// written, or for Pixel's names a moment in UTC (taken.nSeconds). False for every other name,
// and for a name whose extension is not a photo's or video's that the date taken is read from
// (MediaNameOf: Photo, Bmff, Video). A name is no untrusted file content: this runs wherever
// the run is.
bool DateFromFileName(std::string_view strName, int nLatestYear, CDateTaken& taken);

}  // namespace kelvaro
