/*
 * Decides whether compositing stays on: a forced On or Off wins, and the renderer's name is
 * consulted only for Auto.
 */
#include "shell/compositing.hpp"

#include <algorithm>
#include <array>

#include "core/paths.hpp"

namespace qeb::shell {

CompositingChoice compositing_choice(const char* env_value) {
    if (!env_value) return CompositingChoice::Auto;
    const std::string v = ascii_lower(env_value);
    if (v == "on") return CompositingChoice::On;
    if (v == "off") return CompositingChoice::Off;
    return CompositingChoice::Auto;
}

bool is_software_renderer(std::string_view gl_renderer) {
    // Matched as substrings of the lower-cased name, so entries here must be lower case. The "("
    // in "swr (" keeps a name that merely contains "swr" from matching.
    static constexpr std::array<std::string_view, 5> kSoftware = {"llvmpipe", "softpipe", "swrast", "software rasterizer",
                                                                  "swr ("};
    const std::string name = ascii_lower(gl_renderer);
    return std::any_of(kSoftware.begin(), kSoftware.end(),
                       [&](std::string_view s) { return name.find(s) != std::string::npos; });
}

bool keep_compositing(CompositingChoice choice, const std::optional<std::string>& gl_renderer) {
    switch (choice) {
        case CompositingChoice::On: return true;
        case CompositingChoice::Off: return false;
        case CompositingChoice::Auto: break;
    }
    // A missing name counts as hardware and is tested first, before the optional is dereferenced.
    return !gl_renderer || !is_software_renderer(*gl_renderer);
}

}  // namespace qeb::shell
