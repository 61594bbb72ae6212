/*
 * Queues a function on the default main context as a one-shot source that owns a heap copy of it,
 * freed by the destroy notify.
 */
#include "shell/main_thread.hpp"

#include <glib.h>

#include "shell/main_loop_watch.hpp"

namespace qeb::shell {

void post_to_main(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    GSource* src = g_idle_source_new();
    // Idle sources start at a lower priority; this raises tasks to the default one.
    g_source_set_priority(src, G_PRIORITY_DEFAULT);
    g_source_set_callback(
        src,
        [](gpointer p) -> gboolean {
            LoopSection section("posted task");
            (*static_cast<std::function<void()>*>(p))();
            return G_SOURCE_REMOVE;
        },
        heap, [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
    g_source_attach(src, g_main_context_default());
    g_source_unref(src);
}

}  // namespace qeb::shell
