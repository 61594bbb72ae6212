#include "shell/desktop_commands.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "core/error.hpp"
#include "core/files.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"

extern char** environ;

namespace qeb::shell {
namespace {

DialogService& need(DialogService* dialogs) {
  if (!dialogs) throw Error("No window to show a dialog in");
  return *dialogs;
}

// Writes the whole text, creating or truncating the file. Returns 0 or an errno value.
int write_whole_file(const std::string& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      return err;
    }
    done += static_cast<std::size_t>(n);
  }
  return ::close(fd) == 0 ? 0 : errno;
}

}  // namespace

std::optional<std::string> save_text_file_with_dialog(DialogService* dialogs, const std::string& content,
                                                      const std::string& default_file_name,
                                                      const std::optional<std::string>& file_extension) {
  SaveDialogOptions opt;
  opt.suggested_name = default_file_name;
  if (auto f = save_dialog_filter(file_extension)) opt.filters.push_back(std::move(*f));
  auto path = need(dialogs).save_file(opt);
  if (!path) return std::nullopt;
  if (const int err = write_whole_file(*path, content)) throw Error("Failed to save file: " + os_error_text(err));
  return path;
}

std::optional<std::string> select_directory(DialogService* dialogs) {
  return need(dialogs).pick_folder(FolderDialogOptions{});
}

void open_path_in_default_app(const std::string& path) {
  if (trim_unicode_ws(path).empty()) throw Error("Path is empty");
  if (const int err = open_with_desktop(path)) throw Error("Failed to open path: " + os_error_text(err));
}

std::string read_text_file(const std::string& file_path) {
  const int fd = ::open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Error("Failed to read file: " + os_error_text(errno));
  std::string out;
  char buf[65536];
  while (true) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      ::close(fd);
      throw Error("Failed to read file: " + os_error_text(err));
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!is_valid_utf8(out)) throw Error("Failed to read file: stream did not contain valid UTF-8");
  return out;
}

void delete_file(const std::string& path) {
  // unlink, not remove(): a folder must stay.
  if (::unlink(path.c_str()) != 0) throw Error(io_error_message(errno));
}

}  // namespace qeb::shell
