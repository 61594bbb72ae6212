/*
 * Measures how long a GLib main loop works without waiting, by putting a timing wrapper in place
 * of the context's poll function. Time between polls adds up into a stretch, which ends when a
 * poll really waits and goes to the sink if it was long enough. LoopSection objects add labelled
 * times to the current stretch, while the page notes separately relate invalidations to the
 * drawing that follows. It all hangs on one global watch, and notes from threads other than the
 * one that started it are dropped.
 */
#include "shell/main_loop_watch.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace qeb::shell {
namespace {

constexpr double kDefaultThresholdMs = 8;
// A poll shorter than this did not wait: work was already there, so the stretch goes on.
constexpr gint64 kWaitedUs = 300;

// The gint64 times are microseconds, nearly all on the monotonic clock; zero in last_return,
// last_draw, first_invalidation or summary_start means "not yet".
struct Watch {
    GMainContext* context = nullptr;
    GPollFunc own_poll = nullptr;
    std::thread::id thread;
    gint64 threshold_us = 0;
    std::function<void(const LoopStall&)> sink;

    gint64 last_return = 0;  // monotonic, when the last poll returned
    gint64 stretch_start = 0;
    gint64 stretch_busy = 0;
    gint64 longest = 0;
    int iterations = 0;
    std::map<std::string, std::pair<int, gint64>, std::less<>> sections;

    gint64 last_draw = 0;
    gint64 first_invalidation = 0;  // of the update not yet drawn
    // Sum of the rectangles' areas, so overlapping parts count more than once and the total can
    // exceed the view.
    long invalidated_px = 0;
    int invalidated_rects = 0;
    int left = 0, top = 0, right = 0, bottom = 0;  // the bounds of what is not yet drawn
    gint64 summary_start = 0;
    std::vector<double> waits;
    std::vector<long> pixels;
    int large = 0;  // drawings over half the view since the summary

    void begin_stretch(gint64 at) {
        stretch_start = at;
        stretch_busy = 0;
        longest = 0;
        iterations = 0;
        sections.clear();
    }

    // Reports but resets nothing; begin_stretch has to follow.
    void end_stretch() {
        if (stretch_busy >= threshold_us && sink) {
            LoopStall s;
            // Turns the monotonic start into wall time by going back from now: a stretch begun 12
            // ms ago gets the current wall clock minus 12 ms.
            s.at_ms = static_cast<double>(g_get_real_time() - (g_get_monotonic_time() - stretch_start)) / 1000.0;
            s.busy_ms = static_cast<double>(stretch_busy) / 1000.0;
            s.longest_iteration_ms = static_cast<double>(longest) / 1000.0;
            s.iterations = iterations;
            std::vector<std::pair<std::string, std::pair<int, gint64>>> list(sections.begin(), sections.end());
            std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second.second > b.second.second; });
            for (const auto& [label, counted] : list) {
                if (!s.ran.empty()) s.ran += "; ";
                s.ran += fmt::format("{} x{} {:.1f} ms", label, counted.first,
                                     static_cast<double>(counted.second) / 1000.0);
            }
            sink(s);
        }
    }
};

Watch* watch = nullptr;

// Example with an 8 ms threshold: 5 ms of work, a poll of 0.1 ms, 5 ms more work, then a poll of 2
// ms. The first poll is under 0.3 ms, so the stretch goes on; the second ends it with 10 ms busy
// in 2 iterations, and it is reported.
gint watched_poll(GPollFD* fds, guint nfds, gint timeout) {
    const gint64 enter = g_get_monotonic_time();
    if (watch->last_return != 0) {
        const gint64 iteration = enter - watch->last_return;
        watch->stretch_busy += iteration;
        watch->longest = std::max(watch->longest, iteration);
        ++watch->iterations;
    }
    const gint r = watch->own_poll(fds, nfds, timeout);
    const gint64 back = g_get_monotonic_time();
    if (back - enter >= kWaitedUs || watch->last_return == 0) {
        watch->end_stretch();
        watch->begin_stretch(back);
    }
    // `back` was read before the sink ran, so the time the sink takes counts as work in the next
    // stretch.
    watch->last_return = back;
    return r;
}

bool on_watched_thread() { return watch && std::this_thread::get_id() == watch->thread; }

}  // namespace

std::optional<double> main_loop_watch_threshold(const char* env) {
    if (!env) return std::nullopt;
    if (!*env) return kDefaultThresholdMs;
    char* end = nullptr;
    const double ms = std::strtod(env, &end);
    // The whole string must be a number: "12.5" passes, "12ms" does not. Writing !(ms > 0) also
    // refuses NaN, which a plain ms <= 0 would let through.
    if (end == env || *end != '\0' || !(ms > 0) || ms > 10000) return std::nullopt;
    return ms;
}

void watch_main_loop(GMainContext* context, double threshold_ms, std::function<void(const LoopStall&)> sink) {
    // Must come before the poll function is read below; otherwise a second watch on the same
    // context would save watched_poll as its own poll and call itself endlessly.
    stop_watching_main_loop();
    watch = new Watch;
    watch->context = g_main_context_ref(context);
    watch->own_poll = g_main_context_get_poll_func(context);
    watch->thread = std::this_thread::get_id();
    watch->threshold_us = static_cast<gint64>(threshold_ms * 1000);
    watch->sink = std::move(sink);
    g_main_context_set_poll_func(context, &watched_poll);
}

void stop_watching_main_loop() {
    if (!watch) return;
    // Restored before the delete, since watched_poll dereferences `watch`.
    g_main_context_set_poll_func(watch->context, watch->own_poll);
    g_main_context_unref(watch->context);
    delete watch;
    watch = nullptr;
}

bool main_loop_watched() { return watch != nullptr; }

LoopSection::LoopSection(std::string_view label) {
    // Leaves start_ at zero, which tells the destructor there is nothing to record.
    if (!on_watched_thread()) return;
    label_ = label;
    start_ = g_get_monotonic_time();
}

LoopSection::~LoopSection() {
    if (start_ == 0 || !on_watched_thread()) return;
    auto it = watch->sections.find(label_);
    if (it == watch->sections.end()) it = watch->sections.emplace(std::move(label_), std::pair<int, gint64>{0, 0}).first;
    ++it->second.first;
    it->second.second += g_get_monotonic_time() - start_;
}

std::string loop_stall_line(const LoopStall& s) {
    return fmt::format("[qeb:mainloop] busy {:.1f} ms from {:.1f} ({} iterations, longest {:.1f} ms): {}", s.busy_ms,
                       s.at_ms, s.iterations, s.longest_iteration_ms, s.ran.empty() ? "nothing of ours" : s.ran);
}

void note_page_invalidated(const std::vector<PageRect>& rects) {
    if (!on_watched_thread()) return;
    auto& w = *watch;
    // Keeps the earliest time when several updates arrive before one drawing, so the wait reported
    // is the longest.
    if (w.first_invalidation == 0) w.first_invalidation = g_get_monotonic_time();
    for (const auto& r : rects) {
        if (r.width <= 0 || r.height <= 0) continue;
        // The first rectangle seeds the bounds; starting from zeros would stretch them to the
        // origin. Rectangles 20x10 at (100,50) and 10x10 at (200,50) give bounds 110x10+100+50 and
        // 300 px.
        if (w.invalidated_rects == 0) w.left = r.x, w.top = r.y, w.right = r.x + r.width, w.bottom = r.y + r.height;
        w.left = std::min(w.left, r.x);
        w.top = std::min(w.top, r.y);
        w.right = std::max(w.right, r.x + r.width);
        w.bottom = std::max(w.bottom, r.y + r.height);
        w.invalidated_px += static_cast<long>(r.width) * r.height;
        ++w.invalidated_rects;
    }
}

std::vector<std::string> note_page_drawn(long view_px, double late_ms) {
    std::vector<std::string> lines;
    if (!on_watched_thread()) return lines;
    auto& w = *watch;
    const gint64 now = g_get_monotonic_time();
    const double wall = static_cast<double>(g_get_real_time()) / 1000.0;
    const double gap = w.last_draw == 0 ? 0 : static_cast<double>(now - w.last_draw) / 1000.0;
    const double waited = w.first_invalidation == 0 ? 0 : static_cast<double>(now - w.first_invalidation) / 1000.0;
    const long px = w.invalidated_px;
    const int rects = w.invalidated_rects;
    const PageRect bounds{w.left, w.top, w.right - w.left, w.bottom - w.top};
    // The pending update is copied out above and cleared here, so the next invalidation starts a
    // new one.
    w.last_draw = now;
    w.first_invalidation = 0;
    w.invalidated_px = 0;
    w.invalidated_rects = 0;
    if (gap > late_ms && gap < 1000)
        lines.push_back(fmt::format("[qeb:mainloop] page drawn {:.1f} ms after the previous drawing, at {:.1f}; its "
                                    "update waited {:.1f} ms, {} px",
                                    gap, wall, waited, px));
    const bool large = view_px > 0 && px * 2 > view_px;
    if (large)
        lines.push_back(fmt::format("[qeb:mainloop] page drawing over half the view at {:.1f}: {} px ({:.0f}%) in {} "
                                    "rects within {}x{}+{}+{}",
                                    wall, px, 100.0 * static_cast<double>(px) / static_cast<double>(view_px), rects,
                                    bounds.width, bounds.height, bounds.x, bounds.y));
    // The first drawing, or one after a pause of a second or more, starts a fresh summary, which
    // keeps idle time out of it.
    if (gap >= 1000 || w.summary_start == 0) {
        w.summary_start = now;
        w.waits.clear();
        w.pixels.clear();
        w.large = 0;
    }
    w.waits.push_back(waited);
    w.pixels.push_back(px);
    if (large) ++w.large;
    // The vectors hold at least this drawing, so the indexing and the division below are valid.
    // With 100 sorted waits, p50 is index 50 and p95 index 95.
    if (now - w.summary_start >= 5'000'000) {
        auto waits = w.waits;
        std::sort(waits.begin(), waits.end());
        long px_sum = 0, px_max = 0;
        for (long p : w.pixels) px_sum += p, px_max = std::max(px_max, p);
        const auto over = std::count_if(waits.begin(), waits.end(), [](double ms) { return ms > 16; });
        lines.push_back(fmt::format(
            "[qeb:mainloop] drawings in {:.1f} s to {:.1f}: {} drawn; update to drawing p50 {:.1f} p95 {:.1f} max "
            "{:.1f} ms, {} over 16 ms; px per drawing mean {} max {}; {} over half the view",
            static_cast<double>(now - w.summary_start) / 1e6, wall, waits.size(), waits[waits.size() / 2],
            waits[std::min(waits.size() - 1, waits.size() * 95 / 100)], waits.back(), over,
            px_sum / static_cast<long>(w.pixels.size()), px_max, w.large));
        w.summary_start = now;
        w.waits.clear();
        w.pixels.clear();
        w.large = 0;
    }
    return lines;
}

}  // namespace qeb::shell
