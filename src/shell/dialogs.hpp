#pragma once
// Native file dialogs for commands. Handlers run on worker threads; the implementation shows the
// dialog on the GTK thread and the calling worker waits for the answer, so the window keeps
// responding. Command handlers reach the process's service with
//
//     qeb::shell::DialogService* dialogs = qeb::shell::dialog_service();  // null without a window
//
// The program installs its GTK service at start (and also provides it in the application state,
// `ctx.provide<DialogService>(...)`); tests install a scripted fake.

#include <optional>
#include <string>
#include <vector>

namespace qeb::shell {

struct DialogFilter {
  std::string name;                     // shown to the user, e.g. "Audio Files"
  std::vector<std::string> extensions;  // without the dot, matched case-insensitively
};

struct SaveDialogOptions {
  std::string title;                            // empty: "Save File"
  std::string suggested_name;                   // empty: none
  std::vector<DialogFilter> filters;
  std::optional<std::string> start_folder;
};

struct FolderDialogOptions {
  std::string title;  // empty: "Select Folder"
  std::optional<std::string> start_folder;
};

struct OpenFilesDialogOptions {
  std::string title;  // empty: "Open Files"
  std::vector<DialogFilter> filters;
  std::optional<std::string> start_folder;
  bool multiple = true;
};

class DialogService {
public:
  virtual ~DialogService() = default;
  // Each blocks the calling thread until the user answers. Paths come back as valid UTF-8
  // (U+FFFD for bytes that are not). Cancel: nullopt / an empty list. Never call them on the
  // GTK thread (they throw qeb::Error there instead of freezing the window).
  virtual std::optional<std::string> save_file(const SaveDialogOptions& options) = 0;
  virtual std::optional<std::string> pick_folder(const FolderDialogOptions& options) = 0;
  virtual std::vector<std::string> pick_files(const OpenFilesDialogOptions& options) = 0;
};

// The dialog service of this process; null when none is installed (no window, e.g. qeb-invoke).
DialogService* dialog_service();
// Installs (or with nullptr removes) the service. Set it before the first command runs.
void set_dialog_service(DialogService* service);

// The one filter of the text-save dialog: the extension trimmed of Unicode white space and
// lower-cased; named "{UPPER}.{lower}" (srt -> "SRT.srt"). A leading "." stays part of it.
// None when absent or blank.
std::optional<DialogFilter> save_dialog_filter(const std::optional<std::string>& file_extension);

// The glob patterns a filter installs: "*.srt" and "*.SRT" (the toolkit's patterns are
// case-sensitive). Deduplicated, in that order.
std::vector<std::string> filter_patterns(const DialogFilter& filter);

}  // namespace qeb::shell
