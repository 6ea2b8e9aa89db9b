#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace kelvaro {

// The collision choice as the dialog stores it: the index of the checked radio button.
inline constexpr std::int32_t kCollisionOverwrite = 0;   // "Overwrite": copy over a taken name
inline constexpr std::int32_t kCollisionAutoRename = 1;  // "Auto-Rename": use the first free numbered name
// "Skip Identical": a taken name that holds the same bytes means the file is already there;
// otherwise as "Auto-Rename", with the same test at every numbered name.
inline constexpr std::int32_t kCollisionSkipIdentical = 2;

// The folders below the output root a date goes to, by the index the run state stores.
inline constexpr std::int32_t kLayoutDay = 0;           // 2023-01-06 (the default)
inline constexpr std::int32_t kLayoutYearMonthDay = 1;  // 2023/01/06
inline constexpr std::int32_t kLayoutYearDay = 2;       // 2023/2023-01-06
inline constexpr std::int32_t kLayoutYearMonth = 3;     // 2023/01

// Files copied at once unless a run asks otherwise: where every call waits on a network or a
// device, copies in flight together wait together.
inline constexpr std::int32_t kDefaultJobs = 8;
// The most a run takes.
inline constexpr std::int32_t kMostJobs = 64;
// How often the window handles its events during long work (a large file, a long listing, a
// wait on a worker or on the date-taken reader): half the 100 ms a person notices as a frozen
// window.
inline constexpr std::int32_t kPumpMillis = 50;

// What a run reads and writes, owned by the window that hosts it.
struct CRunState {
    std::string m_strInput;   // input root folder, read from its field when a run starts
    std::string m_strOutput;  // output root folder, likewise
    // Index of the checked collision button; -1 when none is. Only "Overwrite" replaces a
    // taken name: anything else numbers it (or, with "Skip Identical", finds it already
    // there), so no file is replaced unless that was chosen.
    std::int32_t m_nCollision = kCollisionAutoRename;
    // Sort photos and videos by the date they were taken, as their metadata says, rather than
    // by their last-write date; a file without one falls back to its last-write date.
    bool m_bDateTaken = false;
    // The folders a date goes to (kLayout...): the collision choice acts in the last of them.
    std::int32_t m_nLayout = kLayoutDay;
    // Copy only photos and videos and the files that belong to them; every other file, and
    // what cards, Macs, Windows and NAS boxes leave beside them, is left out (and counted).
    bool m_bMediaOnly = false;
    // How many files are copied at once (0: the default, kDefaultJobs). Whatever the number,
    // a run names, logs and counts every file as one file after the other would.
    std::int32_t m_nJobs = 0;
    // Milliseconds of long work after which the window is pumped, besides the walk's own
    // points (every fourth file, after a folder's files, after a large file's first step).
    std::int32_t m_nPumpMillis = kPumpMillis;
    // Stop request: set by Stop, Close or a signal (on any thread), read at the poll points.
    std::atomic<bool> m_bStop = false;
    std::int32_t m_nFilesCopied = 0;  // files copied in the current run
};

}  // namespace kelvaro
