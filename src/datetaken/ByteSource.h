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

}  // namespace kelvaro
