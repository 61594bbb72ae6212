/*
 * Builds the save dialog's filter and expands filters into glob patterns, with GLib doing the case
 * mapping for letters beyond ASCII.
 */
#include "shell/dialogs.hpp"

#include <glib.h>

#include <algorithm>

#include "core/paths.hpp"

namespace qeb::shell {
namespace {

std::string case_mapped(std::string_view s, bool upper) {
    // GLib expects valid UTF-8, so both callers check before calling; the result is a new buffer
    // that must go back through g_free.
    gchar* m = upper ? g_utf8_strup(s.data(), static_cast<gssize>(s.size()))
                     : g_utf8_strdown(s.data(), static_cast<gssize>(s.size()));
    std::string out(m);
    g_free(m);
    return out;
}

}  // namespace

std::optional<DialogFilter> save_dialog_filter(const std::optional<std::string>& file_extension) {
    if (!file_extension) return std::nullopt;
    const std::string trimmed(trim_unicode_ws(*file_extension));
    if (trimmed.empty() || !is_valid_utf8(trimmed)) return std::nullopt;
    const std::string lower = case_mapped(trimmed, false);
    return DialogFilter{case_mapped(lower, true) + "." + lower, {lower}};
}

std::vector<std::string> filter_patterns(const DialogFilter& filter) {
    std::vector<std::string> out;
    for (const auto& ext : filter.extensions) {
        if (!is_valid_utf8(ext)) continue;
        for (bool upper : {false, true}) {
            auto pattern = "*." + case_mapped(ext, upper);
            // An extension without letters maps to itself both times: "001" yields the single
            // pattern "*.001".
            if (std::find(out.begin(), out.end(), pattern) == out.end()) out.push_back(std::move(pattern));
        }
    }
    return out;
}

}  // namespace qeb::shell
