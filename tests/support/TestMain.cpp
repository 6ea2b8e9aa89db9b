// The main of the test programs. The reader of dates taken starts the program it runs in again
// as its metadata reader, as every program of ours handles first thing; so do the tests.

#include <gtest/gtest.h>

#include "datetaken/MetadataReader.h"

int main(int argc, char** argv) {
    if (kelvaro::IsMetadataReaderCall(argc, argv)) {
        return kelvaro::RunMetadataReader();
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
