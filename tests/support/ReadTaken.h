#pragma once

#include <string>

#include "datetaken/DateTakenReader.h"

namespace kelvaro::test {

// Reads the date taken of a file with these bytes and this name with the reader, opened as a
// run opens its sources, in a temporary folder of its own; checks that the source's file
// position did not move.
bool ReadTaken(CDateTakenReader& reader, const std::string& strName, const std::string& strBytes, CDateTaken& taken);

}  // namespace kelvaro::test
