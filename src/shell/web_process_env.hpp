// The environment the web view's processes start with. They inherit this program's environment,
// and glibc reads a few of its allocator settings from there when a process starts.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace qeb::shell {

/// Reads one variable of the environment; null when it is not set.
using EnvReader = std::function<const char*(const char*)>;

/// The variables (name, value) to set so the web processes hold less memory, leaving out any the
/// user set (or overrode another way) themselves.
///
/// MALLOC_ARENA_MAX=2: the web process runs dozens of threads (media decoding and streaming,
/// the script engine's helpers, painting), and glibc gives each one that allocates at the same
/// time as another an arena of its own. The web process ends up with 40-odd arenas holding
/// about 10 MB of freed but resident pages; two arenas reuse that memory instead (the page's own
/// objects live in WebKit's allocator, not in these arenas). The same setting as this process's
/// own (see tune_heap).
///
/// Not set: the script engine's mini mode (JSC_forceMiniVMMode=true), in which every collection
/// is a whole one, due when the heap has doubled. On the proofreader page with a 30,000-word
/// hearing it held about 50 MB less, but typing while playing got slower (the slowest keystrokes
/// two to three times) and now and then a frame took 250 ms. A user may still set it.
std::vector<std::pair<std::string, std::string>> web_process_env_defaults(const EnvReader& getenv);

/// Sets web_process_env_defaults in this process's environment, for the web processes started
/// later. Changes the environment: call early in main, before any thread starts.
void set_web_process_env_defaults();

}  // namespace qeb::shell
