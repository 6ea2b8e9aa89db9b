#include "support/MovieFixtures.h"

namespace kelvaro::test {

std::string Be32(std::uint32_t n) {
    std::string str;
    for (int nShift = 24; nShift >= 0; nShift -= 8) {
        str += static_cast<char>((n >> nShift) & 0xff);
    }
    return str;
}

std::string Be64(std::uint64_t n) {
    return Be32(static_cast<std::uint32_t>(n >> 32)) + Be32(static_cast<std::uint32_t>(n));
}

std::string Box(const char* pszType, const std::string& strBody, bool bLarge) {
    if (bLarge) {
        return Be32(1) + std::string(pszType, 4) + Be64(16 + strBody.size()) + strBody;
    }
    return Be32(static_cast<std::uint32_t>(8 + strBody.size())) + std::string(pszType, 4) + strBody;
}

std::string FileType(const char* pszBrand) {
    return Box("ftyp", std::string(pszBrand, 4) + Be32(0) + std::string(pszBrand, 4) + "mp41");
}

std::string MovieHeader(std::int64_t nCreated, int nVersion) {
    const std::uint64_t nSince1904 = nCreated == 0 ? 0 : static_cast<std::uint64_t>(nCreated + 2082844800);
    std::string strHeader = std::string(1, static_cast<char>(nVersion)) + std::string(3, '\0');
    if (nVersion == 1) {
        strHeader += Be64(nSince1904) + Be64(nSince1904) + Be32(1000) + Be64(0);  // created, modified, scale, duration
    } else {
        strHeader += Be32(static_cast<std::uint32_t>(nSince1904)) + Be32(static_cast<std::uint32_t>(nSince1904)) +
                     Be32(1000) + Be32(0);
    }
    strHeader += Be32(0x00010000) + std::string("\x01\x00", 2) + std::string(10, '\0');  // rate, volume, reserved
    for (const std::uint32_t n : {0x10000u, 0u, 0u, 0u, 0x10000u, 0u, 0u, 0u, 0x40000000u}) {
        strHeader += Be32(n);  // the identity matrix
    }
    strHeader += std::string(24, '\0') + Be32(2);  // preview, poster, selection, current times; next track
    return Box("mvhd", strHeader);
}

std::string AppleCreationDate(const std::string& strValue, bool bFullBox) {
    const std::string strHandler = Box("hdlr", std::string(8, '\0') + "mdta" + std::string(12, '\0') + '\0');
    const std::string strMake = "com.apple.quicktime.make";
    const std::string strCreation = "com.apple.quicktime.creationdate";
    const std::string strKeys =
        Box("keys", std::string(4, '\0') + Be32(2) + Be32(static_cast<std::uint32_t>(8 + strMake.size())) + "mdta" +
                        strMake + Be32(static_cast<std::uint32_t>(8 + strCreation.size())) + "mdta" + strCreation);
    const auto Item = [](std::uint32_t nKey, const std::string& strText) {
        const std::string strData = Box("data", Be32(1) + Be32(0) + strText);
        return Be32(static_cast<std::uint32_t>(8 + strData.size())) + Be32(nKey) + strData;
    };
    const std::string strList = Box("ilst", Item(1, "Apple") + Item(2, strValue));
    return Box("meta", (bFullBox ? std::string(4, '\0') : std::string()) + strHandler + strKeys + strList);
}

std::string Track(const char* pszHandler) {
    const std::string strTrackHeader = Box("tkhd", std::string(4, '\0') + std::string(80, '\0'));
    const std::string strMediaHeader = Box("mdhd", std::string(4, '\0') + std::string(20, '\0'));
    const std::string strHandler =
        Box("hdlr", std::string(8, '\0') + std::string(pszHandler, 4) + std::string(13, '\0'));
    return Box("trak", strTrackHeader + Box("mdia", strMediaHeader + strHandler + Box("minf", "")));
}

std::string MovieBytes(const char* pszBrand, std::int64_t nCreated) {
    return FileType(pszBrand) + Box("moov", MovieHeader(nCreated));
}

}  // namespace kelvaro::test
