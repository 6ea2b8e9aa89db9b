#pragma once

#include <cstdint>

namespace kelvaro {

// How reading one file's date taken ended, as the reader process reports it.
enum class ETakenOutcome : std::uint8_t {
    Date = 1,     // a usable date was found
    NoDate,       // read through: it holds no usable date
    NotRead,      // a format this build does not read (stills without the metadata library)
    Damaged,      // its structure is broken: a length past its end, a box or directory cut short, ...
    NotMedia,     // its contents are none of the formats that are read, whatever its name says
    TooLarge,     // reading it would take more of the file than a reader may ask for
    OutOfMemory,  // the reader's memory limit was reached
    // A usable date was found, intact, in a file that is damaged or cut short elsewhere (a JPEG
    // that ends before its picture): the date is the file's, and its line says it is damaged.
    DateOfDamaged,
};

// The reason for a log line about a file whose date taken could not be read, or was read from a
// damaged file (DateOfDamaged); nullptr for the outcomes that are no failure (Date, NoDate,
// NotRead) and for values that are no outcome.
const char* WhyNotText(ETakenOutcome outcome);

}  // namespace kelvaro
