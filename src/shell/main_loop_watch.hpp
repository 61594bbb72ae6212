#pragma once
// A recorder of the GTK thread's busy stretches, for finding what holds the window's frames back
// (the web view's updates are taken and drawn on that thread). Opt-in, off by default: with
// QEB_MAIN_LOOP_WATCH=<ms> (empty: 8) each stretch of at least that many milliseconds in which
// the loop never waited is written to standard error with its wall-clock time and the labelled
// work that ran in it; so is each drawing of the page's view that came over 20 ms after the one
// before it. Wall-clock milliseconds, to line them up with the page's own
// performance.timeOrigin + performance.now().
//
// The watch wraps the context's poll function: the time from one poll's return to the next poll
// is the loop's own work; polls that return at once (work was waiting) keep the stretch going.

#include <glib.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::shell {

struct LoopStall {
    double at_ms = 0;    // wall clock when the stretch began
    double busy_ms = 0;  // the loop's own work in it
    double longest_iteration_ms = 0;
    int iterations = 0;
    std::string ran;  // labelled work in it: "label ×count ms; …", the longest first
};

/// The threshold of QEB_MAIN_LOOP_WATCH's value: nothing when unset or not a positive number of
/// milliseconds (empty gives the default).
std::optional<double> main_loop_watch_threshold(const char* env);

/// Starts watching `context` (one at a time; it must be iterated on the calling thread) and
/// hands each stall to `sink` on that thread. Stops any earlier watch.
void watch_main_loop(GMainContext* context, double threshold_ms, std::function<void(const LoopStall&)> sink);
/// Stops the watch and gives the context its own poll function back.
void stop_watching_main_loop();
/// Whether a watch is on (sections cost nothing otherwise).
bool main_loop_watched();

/// One piece of the watched thread's work named in the stall that holds it. Nesting is allowed
/// (each level is counted by itself).
class LoopSection {
public:
    explicit LoopSection(std::string_view label);
    ~LoopSection();
    LoopSection(const LoopSection&) = delete;
    LoopSection& operator=(const LoopSection&) = delete;

private:
    std::string label_;
    gint64 start_ = 0;
};

/// The line written for a stall.
std::string loop_stall_line(const LoopStall& stall);

/// A rectangle of the window, in pixels.
struct PageRect {
    int x = 0, y = 0, width = 0, height = 0;
};

/// Notes an invalidation of the window (the page's view sent an update) made of `rects`, on the
/// watched thread.
void note_page_invalidated(const std::vector<PageRect>& rects);

/// Notes a drawing of the window's page (on the watched thread), whose view covers `view_px`
/// pixels, and returns the lines to write: one when it came over `late_ms` after the one before
/// it (under a second: longer is an idle page), with how long the update it drew had waited and
/// how much it covered; one for each drawing that covered over half the view (the page painted
/// that much again on the CPU when it composites nothing), with where; and every five seconds of
/// drawing a summary of those.
std::vector<std::string> note_page_drawn(long view_px, double late_ms = 20);

}  // namespace qeb::shell
