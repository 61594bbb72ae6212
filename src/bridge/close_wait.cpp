/*
 * Times a stall from the look that last saw the progress mark change.
 */
#include "bridge/close_wait.hpp"

namespace qeb::bridge {

CloseVerdict CloseWait::look(Clock::time_point now, const SaveProgress& p) {
    if (p.pending == 0) return CloseVerdict::Done;
    // The first look has no earlier mark, so it starts the clock even when the mark is 0.
    if (!seen_ || p.mark != last_mark_) {
        seen_ = true;
        last_mark_ = p.mark;
        last_change_ = now;
        return CloseVerdict::Wait;
    }
    return now - last_change_ >= stall_limit_ ? CloseVerdict::Abandon : CloseVerdict::Wait;
}

}  // namespace qeb::bridge
