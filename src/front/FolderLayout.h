#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/RunState.h"

namespace kelvaro {

// One of the folder layouts every front end offers: an entry of the dialogs' drop-down and a
// value of kelvaro-sort's --layout.
struct CFolderLayout {
    std::int32_t nIndex;  // what the run state stores (CRunState::m_nLayout)
    const char* pszName;  // as written with '/': "YYYY/MM/DD"
};

// The layouts in the order of their index, which is also the drop-down's: the row a dialog's
// drop-down shows selected is the layout's index.
inline constexpr CFolderLayout kFolderLayouts[] = {
    {kLayoutDay, "YYYY-MM-DD"},
    {kLayoutYearMonthDay, "YYYY/MM/DD"},
    {kLayoutYearDay, "YYYY/YYYY-MM-DD"},
    {kLayoutYearMonth, "YYYY/MM"},
};
static_assert(
    [] {
        std::int32_t nRow = 0;
        for (const CFolderLayout& layout : kFolderLayouts) {
            if (layout.nIndex != nRow++) {
                return false;
            }
        }
        return true;
    }(),
    "a layout's row in the drop-down is its index");

// The layout a name names ('\' is taken for '/' on Windows, where paths are written so);
// nullptr for none.
const CFolderLayout* FindFolderLayout(std::string_view strName);
// The layout's name with the system's separator (YYYY\MM\DD on Windows): what the drop-down shows.
std::string ShownName(const CFolderLayout& layout);

}  // namespace kelvaro
