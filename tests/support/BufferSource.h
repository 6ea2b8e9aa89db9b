#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "datetaken/ByteSource.h"

namespace kelvaro::test {

// A file's bytes in memory for a parser, as large as nSize claims: the given bytes at its
// start, strTail at its end and zeros between (a sparse file). It counts what it is asked
// for, and refuses past nMaxBytes.
class CBufferSource final : public CByteSource {
public:
    explicit CBufferSource(std::string strBytes, std::uint64_t nSize = 0, std::string strTail = {},
                           std::uint64_t nMaxBytes = UINT64_MAX)
        : m_strBytes(std::move(strBytes)),
          m_strTail(std::move(strTail)),
          m_nSize(std::max<std::uint64_t>(nSize, m_strBytes.size() + m_strTail.size())),
          m_nMaxBytes(nMaxBytes) {}

    std::uint64_t Size() const override { return m_nSize; }

    EStatus Read(std::uint64_t nOffset, std::size_t nLength, unsigned char* pOut, std::size_t& nRead) override {
        ++m_nReads;
        nRead = nOffset >= m_nSize ? 0 : static_cast<std::size_t>(std::min<std::uint64_t>(nLength, m_nSize - nOffset));
        if (m_nBytes + nRead > m_nMaxBytes) {
            nRead = 0;
            return EStatus::Refused;
        }
        m_nBytes += nRead;
        std::memset(pOut, 0, nRead);
        for (std::size_t i = 0; i < nRead; ++i) {
            const std::uint64_t nAt = nOffset + i;
            const std::uint64_t nTail = m_nSize - m_strTail.size();
            if (nAt < m_strBytes.size()) {
                pOut[i] = static_cast<unsigned char>(m_strBytes[nAt]);
            } else if (nAt >= nTail) {
                pOut[i] = static_cast<unsigned char>(m_strTail[nAt - nTail]);
            }
        }
        return EStatus::Ok;
    }

    std::uint64_t m_nReads = 0;
    std::uint64_t m_nBytes = 0;

private:
    std::string m_strBytes;
    std::string m_strTail;
    std::uint64_t m_nSize;
    std::uint64_t m_nMaxBytes;
};

}  // namespace kelvaro::test
