#include "shell/desktop_commands.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include "core/atomic_output.hpp"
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

// Writes the whole text through a new file beside the target that replaces it only once it is
// complete, so a failed write (a full disk) leaves the user's old file as it was. A link is
// followed, as a plain write would; a replaced file keeps its permission bits.
void write_whole_file(const std::string& path, const std::string& content) {
    std::filesystem::path target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(target, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }
    struct stat old {};
    const bool existed = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    AtomicOutput out(target);
    if (existed) (void)::fchmod(out.fd(), old.st_mode & 07777);
    out.write_all(content);
    out.commit();
}

// The largest text file read_text_file hands to the page: the whole text crosses the bridge
// as one reply, and subtitle and sidecar files are far smaller.
constexpr std::uint64_t kMaxTextFileBytes = 64 * 1024 * 1024;

}  // namespace

std::optional<std::string> save_text_file_with_dialog(DialogService* dialogs, const std::string& content,
                                                      const std::string& default_file_name,
                                                      const std::optional<std::string>& file_extension) {
    SaveDialogOptions opt;
    opt.suggested_name = default_file_name;
    if (auto f = save_dialog_filter(file_extension)) opt.filters.push_back(std::move(*f));
    auto path = need(dialogs).save_file(opt);
    if (!path) return std::nullopt;
    try {
        write_whole_file(*path, content);
    } catch (const std::exception& e) {
        throw Error(std::string("Failed to save file: ") + e.what());
    }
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
    std::string out = read_input_file(file_path, kMaxTextFileBytes, "Failed to read file: ");
    if (!is_valid_utf8(out)) throw Error("Failed to read file: stream did not contain valid UTF-8");
    return out;
}

void delete_file(const std::string& path) {
    // unlink, not remove(): a folder must stay.
    if (::unlink(path.c_str()) != 0) throw Error(io_error_message(errno));
}

}  // namespace qeb::shell
