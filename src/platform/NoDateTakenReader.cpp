// A build without the metadata library: no date taken is ever found, and the choice is not offered.

#include "platform/DateTakenReader.h"

namespace kelvaro {
namespace {

class CNoDateTakenReader final : public CDateTakenReader {
public:
    bool Read(const CSourceFile& /*source*/, const std::string& /*strName*/, CDateTaken& /*taken*/) override {
        return false;
    }
};

}  // namespace

bool DateTakenAvailable() {
    return false;
}

CDateTakenReader& DefaultDateTakenReader() {
    static CNoDateTakenReader reader;
    return reader;
}

}  // namespace kelvaro
