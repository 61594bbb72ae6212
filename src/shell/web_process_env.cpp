/*
 * Chooses allocator defaults through a reader passed in, then writes them to the real environment.
 */
#include "shell/web_process_env.hpp"

#include <cstdlib>
#include <string_view>

namespace qeb::shell {

std::vector<std::pair<std::string, std::string>> web_process_env_defaults(const EnvReader& getenv) {
    std::vector<std::pair<std::string, std::string>> out;
    // GLIBC_TUNABLES names the same setting glibc.malloc.arena_max; either one set by the user wins.
    const char* tunables = getenv("GLIBC_TUNABLES");
    const bool arena_tuned = tunables && std::string_view(tunables).find("glibc.malloc.arena_max") != std::string_view::npos;
    // A MALLOC_ARENA_MAX set to an empty string still counts as set.
    if (!getenv("MALLOC_ARENA_MAX") && !arena_tuned) out.emplace_back("MALLOC_ARENA_MAX", "2");
    return out;
}

void set_web_process_env_defaults() {
    // The final 0 keeps setenv from replacing a variable that already exists.
    for (const auto& [name, value] : web_process_env_defaults([](const char* n) { return std::getenv(n); }))
        ::setenv(name.c_str(), value.c_str(), 0);
}

}  // namespace qeb::shell
