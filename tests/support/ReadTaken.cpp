/*
 * Puts the bytes on disk in a fresh tree, lists its root to get the one entry, opens that as a
 * source and hands it to the reader. A setup that fails is recorded as a test failure and also
 * returns false.
 */
#include "support/ReadTaken.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/FileSystem.h"
#include "support/TempTree.h"

namespace kelvaro::test {

bool ReadTaken(CDateTakenReader& reader, const std::string& strName, const std::string& strBytes, CDateTaken& taken) {
    CTempTree tree;
    tree.MakeFile(strName, strBytes, UtcTime(2023, 5, 1));
    CFileSystem fs;
    CFolder folder;
    std::vector<CFolderEntry> entries;
    // These calls give something true on failure, so || stops at the first.
    if (fs.OpenFolder(tree.Root(), folder) || fs.ListFolder(folder, EListing::Classify, entries) ||
        entries.size() != 1) {
        ADD_FAILURE() << "cannot list " << tree.Root();
        return false;
    }
    CSourceFile source;
    if (fs.OpenSource(folder, entries[0], source)) {
        ADD_FAILURE() << "cannot open " << strName;
        return false;
    }
    const bool bRead = reader.Read(fs, source, strName, taken);
    // The copy that follows reads from where the file was.
    EXPECT_EQ(FilePosition(source), 0);
    return bRead;
}

}  // namespace kelvaro::test
