// The GTK thread's stall recorder, on a private GLib context: what counts as one busy stretch,
// what is named in it, and that the context gets its own poll function back.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/main_loop_watch.hpp"

using namespace qeb::shell;

namespace {

TEST(MainLoopWatch, ThresholdFromTheEnvironment) {
    const std::vector<std::pair<const char*, std::optional<double>>> cases = {
        {nullptr, std::nullopt}, {"", 8.0},         {"12", 12.0},         {"2.5", 2.5},
        {"0", std::nullopt},     {"-4", std::nullopt}, {"8ms", std::nullopt}, {"soon", std::nullopt},
        {"nan", std::nullopt},   {"1e9", std::nullopt},
    };
    for (const auto& [env, expected] : cases)
        EXPECT_EQ(main_loop_watch_threshold(env), expected) << (env ? env : "(unset)");
}

void busy(const char* label, int ms) {
    LoopSection section(label);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Work that follows other work without the loop waiting in between is one stretch, even over
// several iterations; a short stretch after a wait is not reported.
TEST(MainLoopWatch, ReportsStretchesWithoutAWaitAndNamesTheirWork) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    const GPollFunc own = g_main_context_get_poll_func(context);
    std::vector<LoopStall> stalls;
    watch_main_loop(context, 6, [&](const LoopStall& s) { stalls.push_back(s); });
    ASSERT_TRUE(main_loop_watched());

    struct Run {
        GMainContext* context;
        bool done = false;
    } run{context};
    auto add = [](GMainContext* c, guint delay_ms, GSourceFunc fn, gpointer data) {
        GSource* src = delay_ms == 0 ? g_idle_source_new() : g_timeout_source_new(delay_ms);
        g_source_set_callback(src, fn, data, nullptr);
        g_source_attach(src, c);
        g_source_unref(src);
    };
    // "a", then "b" queued by it for the next iteration (4 ms each, 8 together); after a wait,
    // "c" (2 ms) alone.
    add(context, 0, +[](gpointer p) -> gboolean {
        busy("a", 4);
        auto* r = static_cast<Run*>(p);
        GSource* b = g_idle_source_new();
        g_source_set_callback(b, +[](gpointer) -> gboolean {
            busy("b", 4);
            return G_SOURCE_REMOVE;
        }, nullptr, nullptr);
        g_source_attach(b, r->context);
        g_source_unref(b);
        return G_SOURCE_REMOVE;
    }, &run);
    add(context, 40, +[](gpointer p) -> gboolean {
        busy("c", 2);
        static_cast<Run*>(p)->done = true;
        return G_SOURCE_REMOVE;
    }, &run);
    while (!run.done) g_main_context_iteration(context, TRUE);
    // One more wait ends the last stretch.
    add(context, 20, +[](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
    g_main_context_iteration(context, TRUE);

    ASSERT_EQ(stalls.size(), 1u);
    EXPECT_GE(stalls[0].busy_ms, 8);
    EXPECT_GE(stalls[0].iterations, 2);
    EXPECT_NE(stalls[0].ran.find("a x1"), std::string::npos) << stalls[0].ran;
    EXPECT_NE(stalls[0].ran.find("b x1"), std::string::npos) << stalls[0].ran;
    EXPECT_EQ(stalls[0].ran.find("c x1"), std::string::npos) << stalls[0].ran;
    const double now_ms = static_cast<double>(g_get_real_time()) / 1000.0;
    EXPECT_GT(stalls[0].at_ms, now_ms - 5000);
    EXPECT_LE(stalls[0].at_ms, now_ms);

    stop_watching_main_loop();
    EXPECT_FALSE(main_loop_watched());
    EXPECT_EQ(g_main_context_get_poll_func(context), own);
    busy("after", 1);  // a section with no watch is harmless
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
}

// What one drawing of the page covered: a line for each drawing over half the view, with the
// bounds of its rectangles (the page repainted that much on the CPU), none for a small one.
TEST(MainLoopWatch, NamesDrawingsOverHalfTheView) {
    GMainContext* context = g_main_context_new();
    watch_main_loop(context, 1000, [](const LoopStall&) {});
    const long view = 1200L * 800;
    struct Case {
        std::vector<PageRect> rects;
        std::string expected;  // empty: no line about the drawing
    };
    const std::vector<Case> cases = {
        {{{0, 0, 1200, 800}}, "960000 px (100%) in 1 rects within 1200x800+0+0"},
        // Two strips far apart, together over half: the bounds span both.
        {{{0, 0, 1200, 300}, {100, 500, 1000, 300}}, "660000 px (69%) in 2 rects within 1200x800+0+0"},
        {{{294, 80, 190, 16}, {1179, 0, 21, 800}}, ""},
        {{{0, 0, 600, 800}}, ""},  // exactly half
        {{{0, 0, 0, 800}, {10, 10, 700, 700}}, "490000 px (51%) in 1 rects within 700x700+10+10"},  // empty ones skipped
    };
    for (const auto& c : cases) {
        note_page_invalidated(c.rects);
        std::string found;
        for (const auto& line : note_page_drawn(view))
            if (line.find("over half the view") != std::string::npos) found = line.substr(line.find(": ") + 2);
        EXPECT_EQ(found, c.expected);
    }
    stop_watching_main_loop();
    g_main_context_unref(context);
}

}  // namespace
