/*
 * Turns message fields into little-endian bytes and back, and cuts whole frames out of a byte
 * stream. Put methods append to the body, which Wire sends behind its length. TakeFrom refills a
 * body, and the Take methods move one read position through it, so fields must be taken in the
 * order they were put.
 */
#include "datetaken/ReaderFrame.h"

namespace kelvaro {

void CReaderFrame::PutU32(std::uint32_t n) {
    for (int i = 0; i < 4; ++i) {
        m_strBody.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    }
}

void CReaderFrame::PutU64(std::uint64_t n) {
    PutU32(static_cast<std::uint32_t>(n));
    PutU32(static_cast<std::uint32_t>(n >> 32));
}

bool CReaderFrame::TakeU8(std::uint8_t& n) {
    if (m_strBody.size() - m_nAt < 1) {
        return false;
    }
    n = static_cast<std::uint8_t>(m_strBody[m_nAt++]);
    return true;
}

bool CReaderFrame::TakeU32(std::uint32_t& n) {
    if (m_strBody.size() - m_nAt < 4) {
        return false;
    }
    n = 0;
    for (int i = 0; i < 4; ++i) {
        // Without the unsigned cast, a byte from 0x80 up could sign-extend into the higher bits.
        n |= std::uint32_t{static_cast<unsigned char>(m_strBody[m_nAt++])} << (8 * i);
    }
    return true;
}

bool CReaderFrame::TakeU64(std::uint64_t& n) {
    std::uint32_t nLow = 0;
    std::uint32_t nHigh = 0;
    // Checking all eight bytes first keeps a short frame from losing its low half to a failed
    // take.
    if (m_strBody.size() - m_nAt < 8 || !TakeU32(nLow) || !TakeU32(nHigh)) {
        return false;
    }
    n = (std::uint64_t{nHigh} << 32) | nLow;
    return true;
}

std::string CReaderFrame::Wire() const {
    std::string strWire;
    strWire.reserve(4 + m_strBody.size());
    const auto nLength = static_cast<std::uint32_t>(m_strBody.size());
    for (int i = 0; i < 4; ++i) {
        strWire.push_back(static_cast<char>((nLength >> (8 * i)) & 0xff));
    }
    return strWire + m_strBody;
}

bool CReaderFrame::BodyLength(const unsigned char* pLength, std::size_t& nLength) {
    const std::uint32_t n = std::uint32_t{pLength[0]} | (std::uint32_t{pLength[1]} << 8) |
                            (std::uint32_t{pLength[2]} << 16) | (std::uint32_t{pLength[3]} << 24);
    nLength = n;
    // The length counts the type byte, so 0 is no frame.
    return n >= 1 && n <= kMaxFrameBytes;
}

CReaderFrame::ETake CReaderFrame::TakeFrom(std::string& strIn, CReaderFrame& frame) {
    std::size_t nLength = 0;
    if (strIn.size() < 4) {
        return ETake::NeedMore;
    }
    // Judged before the body arrives, so an oversized length is never waited for.
    if (!BodyLength(reinterpret_cast<const unsigned char*>(strIn.data()), nLength)) {
        return ETake::Garbage;
    }
    if (strIn.size() - 4 < nLength) {
        return ETake::NeedMore;
    }
    frame.m_strBody.assign(strIn, 4, nLength);
    frame.m_nAt = 1;
    // Bytes of a following frame stay for the next call.
    strIn.erase(0, 4 + nLength);
    return ETake::Taken;
}

}  // namespace kelvaro
