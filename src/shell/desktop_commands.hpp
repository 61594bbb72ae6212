#pragma once
// What a web page cannot do by itself: save through the native dialog, pick a folder, open a
// path in the desktop's default application, read a text file, delete a file. Each fails by
// throwing qeb::Error with the text the page sees.

#include <optional>
#include <string>

#include "shell/dialogs.hpp"

namespace qeb::shell {

// Save dialog ("Save File", the suggested name unchanged, at most one filter, overwrite
// confirmation), then writes `content` as it is, replacing the file only once the whole text is
// written (a failed save leaves the old file untouched). The chosen path, or nullopt when
// cancelled. "Failed to save file: {}". A null `dialogs` means there is no window.
std::optional<std::string> save_text_file_with_dialog(DialogService* dialogs, const std::string& content,
                                                      const std::string& default_file_name,
                                                      const std::optional<std::string>& file_extension);

// Folder picker ("Select Folder"); nullopt when cancelled.
std::optional<std::string> select_directory(DialogService* dialogs);

// Starts `xdg-open <path>` (found through PATH, the path as its only argument, no shell) and
// returns without waiting for it. "Path is empty" for a blank path; "Failed to open path: {}"
// when it cannot be started.
void open_path_in_default_app(const std::string& path);

// The whole file as UTF-8 text; "Failed to read file: {}". Only regular files of at most 64 MB
// are read (a FIFO or device fails at once instead of blocking).
std::string read_text_file(const std::string& file_path);

// Removes a file (never a folder); the failure text is io_error_message's.
void delete_file(const std::string& path);

}  // namespace qeb::shell
