// A build without the metadata library: stills are not read, and the choice is not offered.

#include "datetaken/MetadataReader.h"

namespace kelvaro {

void PrepareStillReader() {}

ETakenOutcome ReadStillDate(EMediaFormat /*format*/, CByteSource& /*source*/, CDateTaken& /*taken*/) {
    return ETakenOutcome::NotRead;
}

}  // namespace kelvaro
