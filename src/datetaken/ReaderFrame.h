#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaro {

// What the metadata reader process and the program that started it say to each other, one
// frame at a time over a pipe: a 32-bit length, then that many bytes: the message type and
// its fields, all little-endian. Every frame is checked field by field where it arrives;
// neither side trusts the other's lengths.
inline constexpr std::uint32_t kReaderProtocolVersion = 2;
// The most one Fetch may ask for, and the largest frame either side accepts.
inline constexpr std::size_t kMaxFetchBytes = 1024 * 1024;
inline constexpr std::size_t kMaxFrameBytes = kMaxFetchBytes + 64;
// The most files one Read may carry, and the most bytes of theirs: one frame.
inline constexpr std::size_t kMaxReadFiles = 16;
inline constexpr std::size_t kMaxReadBytes = kMaxFetchBytes;

enum class EReaderMessage : std::uint8_t {
    Ready = 1,  // reader: the protocol version, and which limits it runs under (kSandbox...)
    Read,       // program: the number of files (1 to kMaxReadFiles), then for each the kind of name
                // (EMediaName), its size, the length of its first bytes and those bytes; the reader
                // answers each in that order, asking for more of it (Fetch) before its Result
    Fetch,      // reader: the offset and length of bytes it needs
    Data,       // program: the bytes asked for, fewer only at the end of the file
    Refused,    // program: no more bytes of this file (its share is used up, or it cannot be read)
    Result,     // reader: the outcome (ETakenOutcome), the date's kind, year, month, day, seconds
};

// The limits a reader process reports in its Ready frame.
enum EReaderSandbox : std::uint32_t {
    kSandboxNoNewPrivs = 1u << 0,      // it can gain no privileges (no set-user-ID programs)
    kSandboxSeccomp = 1u << 1,         // it may make only the system calls it needs (no open, no exec)
    kSandboxLandlock = 1u << 2,        // no access to any file or folder
    kSandboxMemoryLimit = 1u << 3,     // its memory is limited
    kSandboxNoNewFiles = 1u << 4,      // it can open no further descriptor
    kSandboxJob = 1u << 5,             // Windows: a job object limits its memory and ends it with its parent
    kSandboxLowIntegrity = 1u << 6,    // Windows: a restricted token of low integrity
    kSandboxNoCapabilities = 1u << 7,  // Linux: every capability set is empty, the bounding set too
};

// One frame, made field by field or taken apart field by field.
class CReaderFrame {
public:
    CReaderFrame() = default;
    explicit CReaderFrame(EReaderMessage type) { m_strBody.push_back(static_cast<char>(type)); }

    // Starts the frame anew as one of that type, keeping the room it had: a Read of many files
    // is made again and again without new memory.
    void Clear(EReaderMessage type) {
        m_strBody.assign(1, static_cast<char>(type));
        m_nAt = 1;
    }

    EReaderMessage Type() const {
        return m_strBody.empty() ? EReaderMessage{} : static_cast<EReaderMessage>(m_strBody[0]);
    }

    void PutU8(std::uint8_t n) { m_strBody.push_back(static_cast<char>(n)); }
    void PutU32(std::uint32_t n);
    void PutU64(std::uint64_t n);
    void PutBytes(std::string_view bytes) { m_strBody.append(bytes); }

    // Each takes the next field; false when the frame holds too few bytes.
    bool TakeU8(std::uint8_t& n);
    bool TakeU32(std::uint32_t& n);
    bool TakeU64(std::uint64_t& n);
    // Whatever is left, and past n bytes of it (no more than are left).
    std::string_view Rest() const { return std::string_view(m_strBody).substr(m_nAt); }
    void Skip(std::size_t n) { m_nAt += std::min(n, m_strBody.size() - m_nAt); }
    bool AtEnd() const { return m_nAt == m_strBody.size(); }

    // The whole frame as it goes over the pipe, length first.
    std::string Wire() const;

    // The body of a received frame (its length already checked); reading starts after the type.
    std::string& Body() { return m_strBody; }
    // The body to send, after its length (what Wire puts first).
    const std::string& Body() const { return m_strBody; }
    void Rewind() { m_nAt = 1; }

    // The length at the start of a frame; false when it is out of bounds.
    static bool BodyLength(const unsigned char* pLength, std::size_t& nLength);

    // Takes the first whole frame off the front of the bytes received so far.
    enum class ETake { Taken, NeedMore, Garbage };
    static ETake TakeFrom(std::string& strIn, CReaderFrame& frame);

private:
    std::string m_strBody;
    std::size_t m_nAt = 1;
};

}  // namespace kelvaro
