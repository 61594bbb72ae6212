#pragma once
// DialogService on GTK: the calling worker posts the dialog to the GTK main context and waits
// for the user's answer (the dialog's "response" signal); no nested main loop, and the window
// keeps running meanwhile.

#include <memory>

#include "shell/dialogs.hpp"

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

}  // namespace qeb::shell
