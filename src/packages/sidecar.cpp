/*
 * Finds, reads and replaces the JSON text kept beside an audio file. The audio path is first
 * turned into a neighbouring path by split_audio_path and join; reading tries the current name and
 * then the legacy one, writing uses the current name alone, and probing only asks whether either
 * is there. Text is checked as UTF-8 while it arrives, so a binary file under the legacy name is
 * given up early. Nothing is kept between calls.
 */
#include "packages/sidecar.hpp"

#include "core/atomic_output.hpp"
#include "core/error.hpp"
#include "core/files.hpp"
#include "core/os_error.hpp"
#include "core/utf8.hpp"
#include "core/atomic_output.hpp"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qeb::packages {

namespace {

// `folder` has no trailing slash unless it is the root, and is empty when the path has no slash.
// `stem` is never empty.
struct Split {
    std::string folder;
    std::string stem;
};

// The folder and the stem of the final name; trailing "/" and "." components do not count.
Split split_audio_path(std::string_view path) {
    // The C file calls stop at a NUL and would act on a shorter path than the one given.
    if (path.find('\0') != std::string_view::npos) throw Error("Invalid audio path");
    std::size_t end = path.size();
    // Walks back over empty and "." components: "rec/call.wav/./" drops three of them and gives
    // the folder "rec" and the stem "call".
    for (;;) {
        // Also keeps `end - 1` from wrapping on an empty path or on "/".
        if (end == 0) throw Error("Invalid audio path");
        const std::size_t slash = path.rfind('/', end - 1);
        const std::size_t begin = slash == std::string_view::npos ? 0 : slash + 1;
        const std::string_view comp = path.substr(begin, end - begin);
        if (comp == "..") throw Error("Invalid audio path");
        if (!comp.empty() && comp != ".") {
            Split s;
            std::string_view folder = path.substr(0, begin);
            while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
            s.folder = std::string(folder);
            // Only the last extension goes, and a leading dot does not start one: a.tar.gz gives
            // a.tar, while .wav stays .wav.
            const std::size_t dot = comp.rfind('.');
            s.stem = std::string(dot == std::string_view::npos || dot == 0 ? comp : comp.substr(0, dot));
            return s;
        }
        if (slash == std::string_view::npos) throw Error("Invalid audio path");
        end = slash;
    }
}

// The root already ends in a slash and must not get a second one. An empty folder gives the bare
// name, relative to the working directory.
std::string join(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    if (folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

constexpr std::string_view kNotUtf8 = "stream did not contain valid UTF-8";

// Far above any real transcript's data (a 30,000-word hearing is tens of MB), low enough that a
// runaway file cannot take the machine's memory.
constexpr std::size_t kMaxSidecarBytes = std::size_t{1} << 30;

// The file's text; none when it does not exist; throws Error(cause) otherwise.
std::optional<std::string> read_text_file(const std::string& path) {
    // Regular files only: a FIFO named like a sidecar would hang the read.
    InputFile in = open_input_file(path);
    // Only a missing file counts as none. Other failures throw, so read_qeb_data_file does not
    // fall back past a sidecar that exists.
    if (in.err == ENOENT) return std::nullopt;
    if (!in.ok()) throw Error(file_error_text(in.err));
    // The plain descriptor is closed by hand from here on, so a return or throw added below needs
    // its own close.
    const int fd = in.fd.release();
    std::string out;
    std::vector<char> buf(1 << 20);
    std::size_t checked = 0;  // bytes of `out` known to be whole, valid characters
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw Error(io_error_message(err));
        }
        if (n == 0) break;
        out.append(buf.data(), static_cast<std::size_t>(n));
        // Tested after each append, so the text passes the cap by at most one buffer before it is
        // refused.
        if (out.size() > kMaxSidecarBytes) {
            ::close(fd);
            throw Error("the file is larger than " + std::to_string(kMaxSidecarBytes >> 20) + " MB");
        }
        // Validate what arrived, leaving a character cut by the read's end for the next round.
        while (checked < out.size()) {
            const unsigned char lead = static_cast<unsigned char>(out[checked]);
            // The lead byte only tells how many bytes to wait for; utf8_step judges them. A stray
            // 0x85 waits for two bytes and is then refused there.
            const std::size_t need = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
            if (checked + need > out.size()) break;
            const Utf8Step st = utf8_step(out, checked);
            if (!st.valid) {
                ::close(fd);
                throw Error(std::string(kNotUtf8));
            }
            checked += st.len;
        }
    }
    ::close(fd);
    // A character cut short by the end of the file was left waiting above and fails here.
    if (checked != out.size()) throw Error(std::string(kNotUtf8));
    return out;
}

// A failing stat counts as no file, whatever the reason.
bool is_regular_file(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// The audio extension is dropped, so call.wav and call.mp3 in one folder share call.qeb.json.
std::string get_qeb_data_path_for_audio(std::string_view audio_path) {
    const Split s = split_audio_path(audio_path);
    return join(s.folder, s.stem + ".qeb.json");
}

std::string get_legacy_qeb_package_path_for_audio(std::string_view audio_path) {
    const Split s = split_audio_path(audio_path);
    return join(s.folder, s.stem + ".qeb");
}

std::optional<std::string> read_qeb_data_file(std::string_view audio_path) {
    // Stays outside the try, so a bad audio path fails with its own text and no prefix.
    const std::string path = get_qeb_data_path_for_audio(audio_path);
    try {
        // An empty sidecar is still a text and is returned here; only a missing one leads on to
        // the legacy file.
        if (auto text = read_text_file(path)) return text;
    } catch (const Error& e) {
        throw Error(std::string("Failed to read qeb data file: ") + e.what());
    }
    const std::string legacy = get_legacy_qeb_package_path_for_audio(audio_path);
    try {
        return read_text_file(legacy);
    } catch (const Error& e) {
        throw Error(std::string("Failed to read fallback qeb data file: ") + e.what());
    }
}

std::string write_qeb_data_file(std::string_view audio_path, std::string_view json_content) {
    const std::string path = get_qeb_data_path_for_audio(audio_path);
    try {
        write_file_atomically(path, json_content);
    } catch (const std::exception& e) {
        throw Error(std::string("Failed to write qeb data file: ") + io_error_message(e));
    }
    return path;
}

std::optional<std::string> probe_adjacent_qeb_data(const std::vector<std::string>& paths) {
    for (const auto& p : paths) {
        std::string sidecar;
        std::string legacy;
        try {
            sidecar = get_qeb_data_path_for_audio(p);
            legacy = get_legacy_qeb_package_path_for_audio(p);
        } catch (const Error&) {
            // One path that gives no sidecar name does not end the search.
            continue;
        }
        // Only presence is tested, so reading the file may still fail later.
        if (is_regular_file(sidecar) || is_regular_file(legacy)) return p;
    }
    return std::nullopt;
}

}  // namespace qeb::packages
