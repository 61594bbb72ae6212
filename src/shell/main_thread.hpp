#pragma once
// Hands work to the GTK thread (the default main context). Always queued, never run inline,
// whichever thread calls and whether or not the loop currently holds the context.

#include <functional>

namespace qeb::shell {

void post_to_main(std::function<void()> fn);

}  // namespace qeb::shell
