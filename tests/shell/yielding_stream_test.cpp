// The app scheme's stream for big replies: read in small steps as the web view does, it hands
// over every byte, and drawing (GTK's redraw priority) gets turns between the steps, which a
// plain memory stream's default-priority answers never give it.
#include <gtest/gtest.h>

#include <string>

#include "shell/yielding_stream.hpp"

using namespace qeb::shell;

namespace {

struct Reading {
    GInputStream* stream;
    std::string out;
    char buffer[8192];
    bool done = false;
    int draws_while_reading = 0;
};

void next_read(Reading* r);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* r = static_cast<Reading*>(data);
    GError* error = nullptr;
    const gssize n = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    ASSERT_GE(n, 0) << (error ? error->message : "");
    if (n == 0) {
        r->done = true;
        return;
    }
    r->out.append(r->buffer, static_cast<std::size_t>(n));
    next_read(r);
}

void next_read(Reading* r) {
    g_input_stream_read_async(r->stream, r->buffer, sizeof r->buffer, G_PRIORITY_DEFAULT, nullptr, &on_read, r);
}

// Reads the stream to its end on a private context with a redraw-priority source waiting.
Reading read_all(GInputStream* stream) {
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    Reading r{stream, {}, {}, false, 0};
    // A frame due every millisecond, at GDK's redraw priority.
    GSource* draw = g_timeout_source_new(1);
    g_source_set_priority(draw, G_PRIORITY_HIGH_IDLE + 20);
    g_source_set_callback(draw, +[](gpointer p) -> gboolean {
        auto* reading = static_cast<Reading*>(p);
        if (!reading->done) ++reading->draws_while_reading;
        return G_SOURCE_CONTINUE;
    }, &r, nullptr);
    g_source_attach(draw, context);
    next_read(&r);
    while (!r.done) g_main_context_iteration(context, TRUE);
    g_source_destroy(draw);
    g_source_unref(draw);
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return r;
}

TEST(YieldingStream, HandsOverEveryByteAndLetsDrawingIn) {
    std::string text;
    for (int i = 0; text.size() < (4 << 20); ++i) text += "{\"word\":\"Señoría\",\"i\":" + std::to_string(i) + "},";
    GBytes* bytes = g_bytes_new(text.data(), text.size());

    GInputStream* yielding = yielding_stream_new(bytes);
    const Reading r = read_all(yielding);
    EXPECT_EQ(r.out, text);
    EXPECT_GT(r.draws_while_reading, 0);
    g_object_unref(yielding);

    GInputStream* plain = g_memory_input_stream_new_from_bytes(bytes);
    EXPECT_EQ(read_all(plain).draws_while_reading, 0);  // what the stream is for
    g_object_unref(plain);
    g_bytes_unref(bytes);
}

}  // namespace
