#pragma once
// The shell's helpers for the native file dialogs (the interface itself is core/dialogs.hpp).

#include <optional>
#include <string>
#include <vector>

#include "core/dialogs.hpp"

namespace qeb::shell {

// The one filter of the text-save dialog: the extension trimmed of Unicode white space and
// lower-cased; named "{UPPER}.{lower}" (srt -> "SRT.srt"). A leading "." stays part of it.
// None when absent or blank.
std::optional<DialogFilter> save_dialog_filter(const std::optional<std::string>& file_extension);

// The glob patterns a filter installs: "*.srt" and "*.SRT" (the toolkit's patterns are
// case-sensitive). Deduplicated, in that order.
std::vector<std::string> filter_patterns(const DialogFilter& filter);

}  // namespace qeb::shell
