/*
 * Judges whether a requested path may be served, working on its resolved form throughout.
 * FileAccessGate::judge tests existence, file type and extension first, then location, and turns
 * to the stored references only when the file is outside the program's folders. Those references
 * are a cached set of real paths, guarded with its read time by one mutex.
 */
#include "shell/file_access.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "core/log.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"

namespace qeb::shell {
namespace {

constexpr std::array<std::string_view, 9> kAudioExtensions = {"mp3", "wav",  "m4a", "trm", "aac",
                                                              "flac", "ogg", "opus", "webm"};

std::optional<std::string> real_path_of(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return std::nullopt;
    std::string out(resolved);
    std::free(resolved);
    return out;
}

// The part of `real` below the real folder `dir`, without its leading "/"; none when `real` is
// not below it.
std::optional<std::string_view> below(std::string_view real, const std::string& dir) {
    if (dir.empty()) return std::nullopt;
    // The root folder becomes an empty prefix, so that the slash test below falls on index 0 and
    // "/a.mp3" gives "a.mp3".
    const std::string_view d = dir == "/" ? std::string_view() : std::string_view(dir);
    // The size test needs at least one character after the slash and keeps the index in range. For
    // dir "/srv/app", "/srv/app/a.wav" gives "a.wav" while "/srv/apple/a.wav" fails at the "l".
    if (real.size() <= d.size() + 1 || real.substr(0, d.size()) != d || real[d.size()] != '/') return std::nullopt;
    return real.substr(d.size() + 1);
}

bool in_own_folder(const std::string& real, const struct stat& st, const FileAccessFolders& folders) {
    for (const auto& dir : folders.audio_dirs)
        if (const auto root = real_path_of(dir.native()); root && below(real, *root)) return true;
    if (folders.temp_dir.empty()) return false;
    const auto root = real_path_of(folders.temp_dir.native());
    if (!root) return false;
    const auto rest = below(real, *root);
    // The temporary folder is shared with everyone: only this user's own "qeb_" entries count.
    return rest && rest->starts_with("qeb_") && st.st_uid == ::geteuid();
}

std::string_view without_file_scheme(std::string_view p) {
    p = trim_unicode_ws(p);
    if (p.starts_with("file://")) p.remove_prefix(7);
    return p;
}

}  // namespace

bool is_served_audio_extension(std::string_view path) {
    const auto ext = file_extension(path);
    if (!ext) return false;
    const std::string lower = ascii_lower(*ext);
    for (auto e : kAudioExtensions)
        if (lower == e) return true;
    return false;
}

FileAccessFolders program_audio_folders() {
    FileAccessFolders f;
    try {
        f.audio_dirs.push_back(qeb_app_data_dir());
    } catch (const std::exception&) {
        // No HOME: no data folder either.
    }
    f.temp_dir = temp_dir();
    return f;
}

FileAccessGate::FileAccessGate(FileAccessFolders folders, ReferencedPaths referenced,
                               std::function<Clock::time_point()> now)
    : folders_(std::move(folders)), read_references_(std::move(referenced)), now_(std::move(now)) {}

FileAccess FileAccessGate::judge(const std::string& requested) {
    FileAccess a;
    const auto real = real_path_of(requested);
    if (!real) {
        // errno still holds realpath's failure here; a library call placed in between could
        // overwrite it.
        a.reason = os_error_text(errno);
        return a;
    }
    struct stat st {};
    if (::stat(real->c_str(), &st) != 0) {
        a.reason = os_error_text(errno);
        return a;
    }
    // The file exists, so every early return from here on means Refused; only the last step
    // changes that.
    a.verdict = FileAccess::Verdict::Refused;
    if (!S_ISREG(st.st_mode)) {
        a.reason = S_ISDIR(st.st_mode) ? "a folder" : "not a regular file";
        return a;
    }
    // Tested on the resolved name: a link "a.mp3" that leads to "notes.txt" is refused.
    if (!is_served_audio_extension(*real)) {
        a.reason = "not an audio file";
        return a;
    }
    if (!in_own_folder(*real, st, folders_) && !referenced(*real)) {
        a.reason = "neither in the program's folders nor named by a transcript";
        return a;
    }
    a.verdict = FileAccess::Verdict::Allowed;
    a.real_path = *real;
    return a;
}

bool FileAccessGate::referenced(const std::string& real) {
    // Held during a reread too, so requests arriving meanwhile wait and then use the fresh set.
    std::lock_guard lk(m_);
    const auto now = now_();
    // With a set read at 0 ms, a listed path passes at 3000 ms without a read but forces one at
    // 5000 ms. An unlisted path is refused at 100 ms and triggers a read from 250 ms on.
    if (read_at_ && now - *read_at_ < kReferencesTrusted && references_.contains(real)) return true;
    if (read_at_ && now - *read_at_ < kReferencesRecheck) return false;
    reread_references(now);
    return references_.contains(real);
}

void FileAccessGate::reread_references(Clock::time_point now) {
    // Emptied and stamped before the read, so a failing store leaves no old entries behind and is
    // not asked again until the recheck interval has passed.
    references_.clear();
    read_at_ = now;
    if (!read_references_) return;
    std::vector<std::string> stored;
    try {
        stored = read_references_();
    } catch (const std::exception& e) {
        log::warn(std::string("[qeb:audio] file server cannot read the transcripts' audio files: ") + e.what());
        return;
    }
    for (const auto& s : stored) {
        const std::string p(without_file_scheme(s));
        // realpath would resolve a relative path against the working directory, so only absolute
        // ones are taken.
        if (p.empty() || p.front() != '/') continue;
        // Paths that no longer resolve are dropped; a file that appears later is found by a later
        // reread.
        if (auto r = real_path_of(p)) references_.insert(std::move(*r));
    }
}

}  // namespace qeb::shell
