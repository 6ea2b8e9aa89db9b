#pragma once

#include <cstddef>
#include <cstdint>

#include "datetaken/TakenOutcome.h"

namespace kelvaro {

// The bytes of one file, as a parser asks for them by position. Whoever holds the file
// decides how much of it a parser may have.
class CByteSource {
public:
    enum class EStatus {
        Ok,       // nRead bytes were read; fewer than asked only at the end of the file
        Refused,  // more than this file's share: the parser must give up (ETakenOutcome::TooLarge)
        Broken,   // the bytes cannot be had at all (a read error, the other process gone)
    };

    virtual ~CByteSource() = default;

    // The file's size in bytes, as it was when it was opened.
    virtual std::uint64_t Size() const = 0;
    virtual EStatus Read(std::uint64_t nOffset, std::size_t nLength, unsigned char* pOut, std::size_t& nRead) = 0;

    // Exactly n bytes at nAt, for a parser that needs them all: false, with failure set to
    // what it means for the file, when the file ends first or the bytes cannot be had.
    bool ReadExactly(std::uint64_t nAt, std::size_t n, unsigned char* pOut, ETakenOutcome& failure) {
        std::size_t nRead = 0;
        const EStatus status = Read(nAt, n, pOut, nRead);
        if (status == EStatus::Ok && nRead == n) {
            return true;
        }
        failure = status == EStatus::Refused ? ETakenOutcome::TooLarge : ETakenOutcome::Damaged;
        return false;
    }
};

// A part of a file seen as a file of its own (an EXIF block inside a JPEG segment or a HEIF
// item): its offsets count from the part's start, and nothing past its end is read.
class CByteWindow final : public CByteSource {
public:
    // nAt and nLength must lie within the file.
    CByteWindow(CByteSource& source, std::uint64_t nAt, std::uint64_t nLength)
        : m_source(source), m_nAt(nAt), m_nLength(nLength) {}

    std::uint64_t Size() const override { return m_nLength; }
    EStatus Read(std::uint64_t nOffset, std::size_t nLength, unsigned char* pOut, std::size_t& nRead) override {
        nRead = 0;
        if (nOffset >= m_nLength) {
            return EStatus::Ok;
        }
        if (nLength > m_nLength - nOffset) {
            nLength = static_cast<std::size_t>(m_nLength - nOffset);
        }
        return m_source.Read(m_nAt + nOffset, nLength, pOut, nRead);
    }

private:
    CByteSource& m_source;
    std::uint64_t m_nAt;
    std::uint64_t m_nLength;
};

}  // namespace kelvaro
