#pragma once
// Native file dialogs as command handlers see them. Handlers run on worker threads; the window's
// implementation shows the dialog on the GTK thread while the calling worker waits for the answer,
// so the window keeps responding. Handlers reach it through the application context:
//
//     qeb::DialogService* dialogs = call.app().service<qeb::DialogService>();  // null without a window
//
// The program provides its GTK service at start-up; tests provide a scripted fake.

#include <optional>
#include <string>
#include <vector>

namespace qeb {

struct DialogFilter {
    std::string name;                     // shown to the user, e.g. "Audio Files"
    std::vector<std::string> extensions;  // without the dot, matched case-insensitively
};

struct SaveDialogOptions {
    std::string title;           // empty: "Save File"
    std::string suggested_name;  // empty: none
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

}  // namespace qeb
