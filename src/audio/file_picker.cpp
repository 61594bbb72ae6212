/*
 * Offers the import screens' file dialog and a file-size query, neither of which keeps state
 * between calls: the filter list goes to the dialog service with multiple selection on, and
 * failures leave as qeb::Error.
 */
#include "audio/file_picker.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/error.hpp"
#include "core/log.hpp"
#include "core/os_error.hpp"
#include "core/dialogs.hpp"

namespace qeb::audio {

std::vector<DialogFilter> picker_filters() {
    // Extensions carry no leading dot. The combined filter also takes qeb, while docx is offered
    // only under its own entry.
    return {
        {"Audio Files", {"trm", "mp3", "m4a", "wav"}},
        {"QEB Packages", {"qeb"}},
        {"Subtitle Files", {"srt", "vtt"}},
        {"Audio + Subtitles", {"trm", "mp3", "m4a", "wav", "srt", "vtt", "qeb"}},
        {"Document Files", {"docx"}},
    };
}

std::vector<std::string> select_files(DialogService* dialogs) {
    if (dialogs == nullptr) throw qeb::Error("No window to show a dialog in");
    OpenFilesDialogOptions options;
    options.filters = picker_filters();
    options.multiple = true;
    try {
        return dialogs->pick_files(options);
    } catch (const std::exception& e) {
        // The page must learn that no dialog came up; an empty list would read as "cancelled".
        qeb::log::warn(std::string("[qeb:audio] select_files: dialog failed: ") + e.what());
        throw qeb::Error(std::string("Failed to open the file dialog: ") + e.what());
    }
}

std::uint64_t get_file_size(const std::string& path) {
    struct stat st {};
    // errno is passed on right after the failed call, before another library call can overwrite
    // it.
    if (::stat(path.c_str(), &st) != 0) throw qeb::Error("Failed to stat file: " + qeb::os_error_text(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

}  // namespace qeb::audio
