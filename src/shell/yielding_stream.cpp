/*
 * Subclasses GIO's memory input stream so that an asynchronous read copies its bytes at once,
 * through the parent's synchronous read, and just the answer waits for an idle turn of the loop.
 * The class init installs read_async and read_finish as a pair, because the finish half expects
 * the GTask made by the start half.
 */
#include "shell/yielding_stream.hpp"

namespace qeb::shell {
namespace {

struct YieldingStream {
    GMemoryInputStream parent;
};
struct YieldingStreamClass {
    GMemoryInputStreamClass parent_class;
};

G_DEFINE_TYPE(YieldingStream, yielding_stream, G_TYPE_MEMORY_INPUT_STREAM)

void read_async(GInputStream* stream, void* buffer, gsize count, int, GCancellable* cancellable,
                GAsyncReadyCallback callback, gpointer data) {
    GTask* task = g_task_new(stream, cancellable, callback, data);
    // Returned within the call that started it, a task answers from an idle source of its
    // priority: this one.
    g_task_set_priority(task, G_PRIORITY_DEFAULT_IDLE);
    GError* error = nullptr;
    const gssize n = G_INPUT_STREAM_CLASS(yielding_stream_parent_class)->read_fn(stream, buffer, count, cancellable, &error);
    // Zero means end of stream and is returned as a plain number; a negative count comes with an
    // error, which the task then owns.
    if (n < 0)
        g_task_return_error(task, error);
    else
        g_task_return_int(task, n);
    // A pending task keeps itself alive until its callback has run, so dropping this reference
    // does not lose the answer.
    g_object_unref(task);
}

gssize read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

void yielding_stream_class_init(YieldingStreamClass* klass) {
    GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
    stream->read_async = read_async;
    stream->read_finish = read_finish;
}

void yielding_stream_init(YieldingStream*) {}

}  // namespace

GInputStream* yielding_stream_new(GBytes* bytes) {
    auto* stream = G_INPUT_STREAM(g_object_new(yielding_stream_get_type(), nullptr));
    g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
    return stream;
}

}  // namespace qeb::shell
