// The metadata reader process: it parses one file after another from the bytes its parent
// sends, and nothing else. It never opens a file.

#include "datetaken/MetadataReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "datetaken/QuickTimeDate.h"
#include "datetaken/ReaderFrame.h"
#include "datetaken/ReaderPipe.h"

namespace kelvaro {
namespace {

// What a read past the cached bytes asks the parent for at least: box and chunk headers lie
// close together, and one round trip costs more than a few kilobytes.
constexpr std::size_t kWindowBytes = 16 * 1024;
constexpr std::size_t kMaxWindows = 8;

// The pipe to the parent: standard input and output, read and written whole.
class CParentPipe {
public:
    // One frame: whole frames usually come in one read.
    bool ReadFrame(CReaderFrame& frame) {
        for (;;) {
            switch (CReaderFrame::TakeFrom(m_strIn, frame)) {
                case CReaderFrame::ETake::Taken:
                    return true;
                case CReaderFrame::ETake::Garbage:
                    return false;
                case CReaderFrame::ETake::NeedMore:
                    break;
            }
            unsigned char buffer[64 * 1024];
            const std::size_t nRead = ReadFromParent(buffer, sizeof buffer);
            if (nRead == 0) {
                return false;
            }
            m_strIn.append(reinterpret_cast<const char*>(buffer), nRead);
        }
    }

    bool WriteFrame(const CReaderFrame& frame) {
        const std::string strWire = frame.Wire();
        return WriteToParent(strWire.data(), strWire.size());
    }

private:
    std::string m_strIn;  // bytes read and not yet taken as a frame
};

// The file being read, as far as the parent has sent it: its first bytes came with the Read,
// and whatever else a parser needs is fetched on demand and kept in a few windows.
class CParentSource final : public CByteSource {
public:
    CParentSource(CParentPipe& pipe, std::uint64_t nSize, std::string_view head) : m_pipe(pipe), m_nSize(nSize) {
        m_windows.push_back(
            {0, std::string(head.substr(0, static_cast<std::size_t>(std::min<std::uint64_t>(head.size(), nSize))))});
    }

    bool IsBroken() const { return m_bBroken; }

    std::uint64_t Size() const override { return m_nSize; }

    EStatus Read(std::uint64_t nOffset, std::size_t nLength, unsigned char* pOut, std::size_t& nRead) override {
        nRead = 0;
        if (nOffset >= m_nSize) {
            return EStatus::Ok;
        }
        nLength = static_cast<std::size_t>(std::min<std::uint64_t>(nLength, m_nSize - nOffset));
        while (nRead < nLength) {
            const std::uint64_t nAt = nOffset + nRead;
            if (const CWindow* pWindow = Find(nAt)) {
                const auto nIn = static_cast<std::size_t>(nAt - pWindow->nOffset);
                const std::size_t n = std::min(nLength - nRead, pWindow->strBytes.size() - nIn);
                std::memcpy(pOut + nRead, pWindow->strBytes.data() + nIn, n);
                nRead += n;
                continue;
            }
            const EStatus status = Fetch(nAt, nLength - nRead);
            if (status != EStatus::Ok) {
                return status;
            }
            if (Find(nAt) == nullptr) {
                return EStatus::Ok;  // the file ended early: it was cut short since it was opened
            }
        }
        return EStatus::Ok;
    }

private:
    struct CWindow {
        std::uint64_t nOffset;
        std::string strBytes;
    };

    const CWindow* Find(std::uint64_t nAt) const {
        for (const CWindow& window : m_windows) {
            if (nAt >= window.nOffset && nAt - window.nOffset < window.strBytes.size()) {
                return &window;
            }
        }
        return nullptr;
    }

    EStatus Fetch(std::uint64_t nAt, std::size_t nWanted) {
        if (m_bRefused || m_bBroken) {
            return m_bBroken ? EStatus::Broken : EStatus::Refused;
        }
        const std::size_t nAsk = static_cast<std::size_t>(
            std::min<std::uint64_t>({std::max(nWanted, kWindowBytes), kMaxFetchBytes, m_nSize - nAt}));
        CReaderFrame fetch(EReaderMessage::Fetch);
        fetch.PutU64(nAt);
        fetch.PutU32(static_cast<std::uint32_t>(nAsk));
        CReaderFrame answer;
        if (!m_pipe.WriteFrame(fetch) || !m_pipe.ReadFrame(answer)) {
            m_bBroken = true;
            return EStatus::Broken;
        }
        if (answer.Type() == EReaderMessage::Refused) {
            m_bRefused = true;
            return EStatus::Refused;
        }
        if (answer.Type() != EReaderMessage::Data || answer.Rest().size() > nAsk) {
            m_bBroken = true;
            return EStatus::Broken;
        }
        if (answer.Rest().empty()) {
            return EStatus::Ok;
        }
        // The first window (the file's start) stays; the oldest other one makes room.
        if (m_windows.size() >= kMaxWindows) {
            m_windows.erase(m_windows.begin() + 1);
        }
        m_windows.push_back({nAt, std::string(answer.Rest())});
        return EStatus::Ok;
    }

    CParentPipe& m_pipe;
    std::uint64_t m_nSize;
    std::vector<CWindow> m_windows;
    bool m_bRefused = false;
    bool m_bBroken = false;
};

}  // namespace

bool IsMetadataReaderCall(int argc, char** argv) {
    return argc == 2 && std::strcmp(argv[1], kMetadataReaderArgument) == 0;
}

ETakenOutcome ReadTakenFrom(EMediaName kind, CByteSource& source, CDateTaken& taken) {
    try {
        unsigned char head[kSniffBytes];
        std::size_t nHead = 0;
        if (source.Read(0, sizeof head, head, nHead) != CByteSource::EStatus::Ok) {
            return ETakenOutcome::Damaged;
        }
        const EMediaFormat format = SniffMediaFormat(std::string_view(reinterpret_cast<const char*>(head), nHead));
        if (format == EMediaFormat::Unknown) {
            // A file without an extension that is no photo or video is just another file.
            return kind == EMediaName::Unnamed ? ETakenOutcome::NoDate : ETakenOutcome::NotMedia;
        }
        if (format == EMediaFormat::QuickTime) {
            return ReadQuickTimeDate(source, taken);
        }
        return ReadStillDate(format, source, taken);
    } catch (const std::bad_alloc&) {
        return ETakenOutcome::OutOfMemory;
    } catch (...) {
        return ETakenOutcome::Damaged;
    }
}

int RunMetadataReader() {
    PrepareStillReader();
    const std::uint32_t nSandbox = EnterReaderSandbox();
    CParentPipe pipe;
    CReaderFrame ready(EReaderMessage::Ready);
    ready.PutU32(kReaderProtocolVersion);
    ready.PutU32(nSandbox);
    if (!pipe.WriteFrame(ready)) {
        EndReaderProcess(0);
    }
    // Kept from one request to the next: a Read of many files needs its room again.
    CReaderFrame request;
    for (;;) {
        if (!pipe.ReadFrame(request)) {
            EndReaderProcess(0);  // the parent closed the pipe: the run is over
        }
        // The files of the request, each checked before any is read.
        struct CFile {
            std::uint8_t nKind = 0;
            std::uint64_t nSize = 0;
            std::string_view head;
        };
        std::vector<CFile> files;
        std::uint8_t nFiles = 0;
        if (request.Type() != EReaderMessage::Read || !request.TakeU8(nFiles) || nFiles == 0 ||
            nFiles > kMaxReadFiles) {
            EndReaderProcess(2);
        }
        for (std::uint8_t i = 0; i < nFiles; ++i) {
            CFile file;
            std::uint32_t nHead = 0;
            if (!request.TakeU8(file.nKind) || !request.TakeU64(file.nSize) || !request.TakeU32(nHead) ||
                file.nKind > static_cast<std::uint8_t>(EMediaName::Unnamed) || nHead > request.Rest().size()) {
                EndReaderProcess(2);
            }
            file.head = request.Rest().substr(0, nHead);
            request.Skip(nHead);
            files.push_back(file);
        }
        if (!request.AtEnd()) {
            EndReaderProcess(2);
        }
        // Each answered as soon as it is read: the program that sent them counts each file's
        // time from the answer before it.
        for (const CFile& file : files) {
            CParentSource source(pipe, file.nSize, file.head);
            CDateTaken taken;
            const ETakenOutcome outcome = ReadTakenFrom(static_cast<EMediaName>(file.nKind), source, taken);
            if (source.IsBroken()) {
                EndReaderProcess(0);
            }
            CReaderFrame result(EReaderMessage::Result);
            result.PutU8(static_cast<std::uint8_t>(outcome));
            result.PutU8(static_cast<std::uint8_t>(taken.kind));
            result.PutU32(static_cast<std::uint32_t>(taken.date.nYear));
            result.PutU8(static_cast<std::uint8_t>(taken.date.nMonth));
            result.PutU8(static_cast<std::uint8_t>(taken.date.nDay));
            result.PutU64(static_cast<std::uint64_t>(taken.nSeconds));
            if (!pipe.WriteFrame(result)) {
                EndReaderProcess(0);
            }
        }
    }
}

}  // namespace kelvaro
