#pragma once
// When the end of the program stops waiting for saves under way. A save that is still making
// progress is waited for however long it takes (a 200 MB word list may need more than a few
// seconds); one that has shown no progress for the stall limit is given up, so a hung write never
// keeps the program from ending.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace qeb::bridge {

// One look at the saves under way.
struct SaveProgress {
    std::size_t pending = 0;  // accepted saves not yet ended
    // Changes whenever any of them gets on (CPU time spent, a save ended); only change counts.
    std::uint64_t mark = 0;
};

enum class CloseVerdict {
    Done,     // nothing is left to wait for
    Wait,     // a save is still making progress (or only just stopped)
    Abandon,  // no progress for the stall limit: stop waiting
};

class CloseWait {
public:
    using Clock = std::chrono::steady_clock;
    explicit CloseWait(std::chrono::milliseconds stall_limit) : stall_limit_(stall_limit) {}
    void set_stall_limit(std::chrono::milliseconds limit) { stall_limit_ = limit; }
    CloseVerdict look(Clock::time_point now, const SaveProgress& p);

private:
    std::chrono::milliseconds stall_limit_;
    bool seen_ = false;
    std::uint64_t last_mark_ = 0;
    Clock::time_point last_change_{};
};

}  // namespace qeb::bridge
