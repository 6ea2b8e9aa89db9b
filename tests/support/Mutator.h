#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace kelvaro::test {

// Damages files the way a fuzzer does, from a seed, so that a failing case can be made again:
// bytes flipped, the file cut short, boxes nested deep, lengths inflated, parts repeated.
class CMutator {
public:
    explicit CMutator(std::uint64_t nSeed) : m_random(nSeed) {}

    // A damaged copy of a valid file. bBoxes: the file is made of ISO base media boxes, which
    // can also be nested and have their sizes inflated where they stand.
    std::string Mutate(const std::string& strValid, bool bBoxes);

    // A number in [0, n).
    std::size_t Below(std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random);
    }

private:
    void Flip(std::string& str);
    void Cut(std::string& str);
    void Inflate(std::string& str, bool bBoxes);
    void Nest(std::string& str);
    void Repeat(std::string& str);

    std::mt19937_64 m_random;
};

}  // namespace kelvaro::test
