#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/LocalTime.h"
// Trimming, joining and the file-name part are the platform's path syntax.
#include "platform/PathSyntax.h"

namespace kelvaro {

// The date key "YYYY-MM-DD" of a last-write time: the local calendar date of that instant.
// Times whose local year is before 1900 (a zero or bogus time), and times the C library
// cannot convert, give the date of the epoch instead (1970-01-01, or 1969-12-31 west of UTC).
// Never fails.
std::string DateKey(std::int64_t nSeconds);

// The folders below the output root that the date of strDateKey ("YYYY-MM-DD") goes to in a
// layout (kLayout...), from the top: {"2023-01-06"}, {"2023", "01", "06"}, {"2023",
// "2023-01-06"} or {"2023", "01"}. An unknown layout is the default.
std::vector<std::string> LayoutFolders(std::int32_t nLayout, const std::string& strDateKey);
// Those folders as one path below the output root, joined with the system's separator: what
// the log's date lines and the placements name ("2023/01/06").
std::string LayoutPath(std::int32_t nLayout, const std::string& strDateKey);

// The date key of a calendar date as it stands (a camera's clock reading): no time-zone
// conversion. The date must be valid.
std::string DateKey(const CLocalDate& date);

// The target with "_" and k ("%04d") in front of the extension of its file-name part (the
// text after the last separator, FileNameStart): ".../IMG_1234.JPG" gives ".../IMG_1234_0001.JPG" for k = 1;
// "archive.tar.gz" gives "archive.tar_0001.gz", "README" gives "README_0001", ".profile"
// gives "_0001.profile". k >= 1.
std::string NumberedCandidate(const std::string& strTarget, int k);
// A group's member numbered after the stem it shares with its photo, for a sidecar of two
// extensions: "IMG_1234.CR2.xmp" with the stem "IMG_1234" gives "IMG_1234_0001.CR2.xmp" beside
// "IMG_1234_0001.CR2", the name editors look for. nStem <= the name's length, k >= 1.
std::string NumberedAfterStem(const std::string& strName, std::size_t nStem, int k);

// The other way round, for a file name (no folder): true when strName is
// NumberedCandidate(strBase, k) for some name strBase and k >= 1 ("IMG_0002.JPG" gives
// "IMG.JPG" and 2).
bool ParseNumbered(const std::string& strName, std::string& strBase, int& k);

}  // namespace kelvaro
