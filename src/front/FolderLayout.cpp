/*
 * Matches a typed layout name against the table, and writes a table name back with the system's
 * separator, so that both directions rest on the one spelling with '/'.
 */
#include "front/FolderLayout.h"

#include "engine/PathText.h"

namespace kelvaro {

const CFolderLayout* FindFolderLayout(std::string_view strName) {
    for (const CFolderLayout& layout : kFolderLayouts) {
        const std::string_view name = layout.pszName;
        if (name.size() != strName.size()) {
            continue;
        }
        bool bSame = true;
        for (std::size_t i = 0; i < name.size() && bSame; ++i) {
            // Only a '/' in the table's name is matched loosely. The sizes are equal here, so
            // strName[i] stays in range.
            bSame = name[i] == '/' ? EndsFolderName(strName[i]) : name[i] == strName[i];
        }
        if (bSame) {
            return &layout;
        }
    }
    return nullptr;
}

std::string ShownName(const CFolderLayout& layout) {
    std::string strShown = layout.pszName;
    for (char& c : strShown) {
        c = c == '/' ? WrittenSeparator() : c;
    }
    return strShown;
}

}  // namespace kelvaro
