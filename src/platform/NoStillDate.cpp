// A build without the metadata library: stills are not read, and the choice is not offered.

#include "platform/MetadataReader.h"

namespace kelvaro {

void PrepareStillReader() {}

bool DateTakenAvailable() {
    return false;
}

ETakenOutcome ReadStillDate(EMediaFormat /*format*/, CByteSource& /*source*/, CDateTaken& /*taken*/) {
    return ETakenOutcome::NotRead;
}

}  // namespace kelvaro
