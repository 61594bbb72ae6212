#pragma once
// The import screens' file picker and file-size query.

#include <cstdint>
#include <string>
#include <vector>

namespace qeb {
class DialogService;
struct DialogFilter;
}  // namespace qeb

namespace qeb::audio {

// The picker's filters, in the order offered: "Audio Files", "QEB Packages", "Subtitle Files",
// "Audio + Subtitles", "Document Files".
std::vector<DialogFilter> picker_filters();

// Shows the multi-file open dialog and returns the chosen paths (U+FFFD for bytes that are not
// UTF-8), or an empty list when the user cancels. Throws qeb::Error "No window to show a dialog
// in" without a dialog service, and "Failed to open the file dialog: {}" when the dialog cannot
// be shown, so the page never takes a failure for a cancel.
std::vector<std::string> select_files(DialogService* dialogs);

// Size in bytes of the file at `path`, links followed (a folder gives its own entry's size).
// Throws qeb::Error "Failed to stat file: {system error text}".
std::uint64_t get_file_size(const std::string& path);

}  // namespace qeb::audio
