#pragma once

#include <chrono>
#include <optional>

namespace kelvaro {

// How often a front end shows a run's progress: the bar, the title and the terminal's line.
// Often enough to look alive; a window that redrew at every poll point would spend more on
// drawing than the run on copying.
inline constexpr std::chrono::milliseconds kProgressInterval{100};
// How often kelvaro-sort writes a plain progress line (--progress into a log).
inline constexpr std::chrono::milliseconds kPlainProgressInterval{1000};
// How often a dialog hands its log list and status line what a run changed: a person sees no lag
// in a few frames a second, and a repaint of the log list costs far more than the files between
// two pumps. Outside a run, and at a run's end, at once.
inline constexpr std::chrono::milliseconds kShowInterval{50};

// At most one update an interval, and always the first and the forced ones (the last state of
// a run). The clock is the caller's, so tests can script it.
class CThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit CThrottle(Clock::duration interval) : m_interval(interval) {}

    // The next update is due at once (a new run).
    void Reset() { m_last.reset(); }
    // Counts an update as made at now: the next is due an interval later.
    void MarkShown(Clock::time_point now) { m_last = now; }
    // Whether an update is due at now: the first since Reset, a forced one, or an interval after
    // the last. A due update counts as made.
    bool Due(Clock::time_point now, bool bForce = false);

private:
    Clock::duration m_interval;
    std::optional<Clock::time_point> m_last;
};

}  // namespace kelvaro
