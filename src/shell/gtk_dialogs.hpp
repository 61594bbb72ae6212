#pragma once
// DialogService on GTK: the calling worker posts the dialog to the GTK main context and waits
// for the user's answer (the dialog's "response" signal); no nested main loop, and the window
// keeps running meanwhile.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/dialogs.hpp"

typedef struct _GtkWindow GtkWindow;

namespace qeb::shell {

class GtkDialogService : public DialogService {
public:
    GtkDialogService();
    ~GtkDialogService() override;

    std::optional<std::string> save_file(const SaveDialogOptions& options) override;
    std::optional<std::string> pick_folder(const FolderDialogOptions& options) override;
    std::vector<std::string> pick_files(const OpenFilesDialogOptions& options) override;

    // GTK thread, when the window goes: open dialogs are closed as cancelled and later requests
    // answer "cancelled" at once, so no worker waits forever.
    void shut_down();

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// GTK thread: a Save dialog over `parent` (suggested name, overwrite confirmation) that answers
// through `done` from its "response" signal, so nothing waits; `done` gets the chosen path, or
// nothing when the dialog is cancelled or goes with its parent. Called exactly once.
void ask_save_path(GtkWindow* parent, const std::string& suggested_name,
                   std::function<void(std::optional<std::string>)> done);

}  // namespace qeb::shell
