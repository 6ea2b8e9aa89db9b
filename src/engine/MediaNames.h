#pragma once

#include <string>
#include <string_view>

namespace kelvaro {

// What a file's name says it is: for keeping a photo's companions with it, and for "Photos and
// videos only". Extensions are compared without regard to letter case.
enum class EMediaRole {
    Other,    // anything else
    Raw,      // a camera's raw picture: the first choice to lead its group
    Photo,    // any other picture
    Video,    // a movie
    Sidecar,  // settings or a thumbnail that belongs to a photo or video of its stem: never leads
};

// The role of a file by its extension (.CR2, .jpg, .MOV, .xmp, ...). Photos and videos are the
// formats whose date taken is read and the common ones it is not (.gif, .bmp, .avi, .mts, ...).
EMediaRole MediaRoleOf(std::string_view strName);

// The stem a group shares, folded to lower case: the name without its extension, and without a
// photo's or video's extension before a sidecar's (IMG_1234.CR2.xmp -> img_1234). Empty for a
// name that is all extension (".xmp").
std::string GroupStem(std::string_view strName);
// How long that stem is in the name as it stands.
std::size_t GroupStemLength(std::string_view strName);

// What cards, Macs, Windows and NAS boxes leave beside the pictures, whatever its name says it
// is: a file (Thumbs.db, desktop.ini, .DS_Store, an AppleDouble "._" file) or a whole folder
// (@eaDir, .thumbnails, .Trashes, .Spotlight-V100, .fseventsd, System Volume Information,
// $RECYCLE.BIN).
bool IsClutterFile(std::string_view strName);
bool IsClutterFolder(std::string_view strName);

}  // namespace kelvaro
