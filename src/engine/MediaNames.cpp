/*
 * Tells from a name alone what role a file plays and which stem it shares with its companions; no
 * file is opened and nothing is kept between calls. ExtensionOf serves both answers: MediaRoleOf
 * looks up the extension it returns, while GroupStemLength also cuts at the dot position it
 * reports. The clutter tests stand apart and ask for no role.
 */
#include "engine/MediaNames.h"

#include <algorithm>
#include <array>
#include <utility>

namespace kelvaro {
namespace {

// Folds only A to Z and leaves other bytes alone, so UTF-8 names keep their length and the locale
// plays no part; "É" and "é" stay different.
std::string Lower(std::string_view str) {
    std::string strLower(str);
    std::transform(strLower.begin(), strLower.end(), strLower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return strLower;
}

// Keys must be lower case and without a dot: the lookup compares them exactly with an extension
// already folded.
constexpr std::array<std::pair<std::string_view, EMediaRole>, 55> kRoles = {{
    // Raw pictures of the cameras people carry.
    {"3fr", EMediaRole::Raw},
    {"arw", EMediaRole::Raw},
    {"cr2", EMediaRole::Raw},
    {"cr3", EMediaRole::Raw},
    {"crw", EMediaRole::Raw},
    {"dcr", EMediaRole::Raw},
    {"dng", EMediaRole::Raw},
    {"erf", EMediaRole::Raw},
    {"iiq", EMediaRole::Raw},
    {"kdc", EMediaRole::Raw},
    {"mef", EMediaRole::Raw},
    {"mos", EMediaRole::Raw},
    {"mrw", EMediaRole::Raw},
    {"nef", EMediaRole::Raw},
    {"nrw", EMediaRole::Raw},
    {"orf", EMediaRole::Raw},
    {"pef", EMediaRole::Raw},
    {"raf", EMediaRole::Raw},
    {"rw2", EMediaRole::Raw},
    {"rwl", EMediaRole::Raw},
    {"sr2", EMediaRole::Raw},
    {"srf", EMediaRole::Raw},
    {"srw", EMediaRole::Raw},
    {"x3f", EMediaRole::Raw},
    // Other pictures.
    {"avif", EMediaRole::Photo},
    {"bmp", EMediaRole::Photo},
    {"gif", EMediaRole::Photo},
    {"heic", EMediaRole::Photo},
    {"heif", EMediaRole::Photo},
    {"hif", EMediaRole::Photo},
    {"jpe", EMediaRole::Photo},
    {"jpeg", EMediaRole::Photo},
    {"jpg", EMediaRole::Photo},
    {"mpo", EMediaRole::Photo},
    {"png", EMediaRole::Photo},
    {"tif", EMediaRole::Photo},
    {"tiff", EMediaRole::Photo},
    {"webp", EMediaRole::Photo},
    // Movies.
    {"3g2", EMediaRole::Video},
    {"3gp", EMediaRole::Video},
    {"avi", EMediaRole::Video},
    {"m2ts", EMediaRole::Video},
    {"m4v", EMediaRole::Video},
    {"mkv", EMediaRole::Video},
    {"mov", EMediaRole::Video},
    {"mp4", EMediaRole::Video},
    {"mpg", EMediaRole::Video},
    {"mts", EMediaRole::Video},
    {"webm", EMediaRole::Video},
    {"wmv", EMediaRole::Video},
    // What editors and phones keep beside a picture.
    {"aae", EMediaRole::Sidecar},
    {"dop", EMediaRole::Sidecar},
    {"pp3", EMediaRole::Sidecar},
}};

// Sidecars not in the table above only because "thm" and "xmp" are looked at first below.
bool IsSidecarExtension(std::string_view strExt) {
    return strExt == "xmp" || strExt == "thm" || strExt == "aae" || strExt == "dop" || strExt == "pp3";
}

EMediaRole RoleOfExtension(std::string_view strExt) {
    // Must come before the table, where xmp and thm have no row: without it IMG_1.xmp would be
    // Other and never join its photo's group.
    if (IsSidecarExtension(strExt)) {
        return EMediaRole::Sidecar;
    }
    for (const auto& [ext, role] : kRoles) {
        if (ext == strExt) {
            return role;
        }
    }
    return EMediaRole::Other;
}

// The extension of a name, lower case, without its dot; empty for none (or a leading dot only).
std::string ExtensionOf(std::string_view strName, std::size_t& nDot) {
    nDot = strName.rfind('.');
    // With no extension nDot becomes the full length, so substr(0, nDot) gives the whole name:
    // ".nomedia" keeps its 8 characters. "name." returns empty too, but with nDot at 4.
    if (nDot == std::string_view::npos || nDot == 0) {
        nDot = strName.size();
        return {};
    }
    return Lower(strName.substr(nDot + 1));
}

}  // namespace

EMediaRole MediaRoleOf(std::string_view strName) {
    std::size_t nDot = 0;
    return RoleOfExtension(ExtensionOf(strName, nDot));
}

std::string GroupStem(std::string_view strName) {
    return Lower(strName.substr(0, GroupStemLength(strName)));
}

std::size_t GroupStemLength(std::string_view strName) {
    std::size_t nDot = 0;
    const std::string strExt = ExtensionOf(strName, nDot);
    std::string_view stem = strName.substr(0, nDot);
    if (RoleOfExtension(strExt) == EMediaRole::Sidecar) {
        // IMG_1234.CR2.xmp belongs to IMG_1234.CR2: its stem is that file's.
        std::size_t nInner = 0;
        const EMediaRole inner = RoleOfExtension(ExtensionOf(stem, nInner));
        // In IMG_1234.CR2.xmp nDot is 12 and nInner 8, so the length is 8; notes.txt.xmp keeps
        // notes.txt, 9, because txt is Other.
        if (inner != EMediaRole::Other && inner != EMediaRole::Sidecar) {
            stem = stem.substr(0, nInner);
        }
    }
    return stem.size();
}

bool IsClutterFile(std::string_view strName) {
    const std::string strLower = Lower(strName);
    // These names must match whole, while "._" is a prefix; substr shortens itself for a
    // one-character name instead of throwing.
    return strLower == "thumbs.db" || strLower == "desktop.ini" || strLower == ".ds_store" ||
           strName.substr(0, 2) == "._";
}

// Expects one folder name, not a path: the folder pass asks for each part below the input root, so
// a folder deep inside @eaDir is caught through its ancestor.
bool IsClutterFolder(std::string_view strName) {
    const std::string strLower = Lower(strName);
    return strLower == "@eadir" || strLower == ".thumbnails" || strLower == ".trashes" ||
           strLower == ".spotlight-v100" || strLower == ".fseventsd" || strLower == "system volume information" ||
           strLower == "$recycle.bin";
}

}  // namespace kelvaro
