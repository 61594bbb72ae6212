// Whether the web view composites its layers with OpenGL.
//
// On a software GL renderer (a machine or virtual machine without a usable GPU) compositing costs
// the page a full-window GL composite on the CPU every frame and well over 100 MB of layer
// buffers; painting without it is faster there and far lighter. With a hardware renderer the
// web view keeps its own default.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qeb::shell {

enum class CompositingChoice { Auto, On, Off };

/// QEB_COMPOSITING: "on" or "off" force the choice; anything else (or unset) decides by renderer.
CompositingChoice compositing_choice(const char* env_value);

/// True for the names software GL renderers report (Mesa's llvmpipe, softpipe and swrast, and
/// the like); false for everything else, including an empty name.
bool is_software_renderer(std::string_view gl_renderer);

/// Whether to leave compositing on. `gl_renderer` is empty when no GL context could be made: the
/// web view then finds that out for itself, so its default stands.
bool keep_compositing(CompositingChoice choice, const std::optional<std::string>& gl_renderer);

}  // namespace qeb::shell
