#pragma once
// Which files the local file server may read. The page plays only audio the program knows of, so
// a request (token and all) reads nothing else. The requested path is resolved to where it really
// is (links and ".." followed, so neither leads anywhere else) and must be a regular file with an
// audio extension that either
//  - lies in one of the program's own audio folders (the data folder with every transcript's
//    working files), or in an entry of the temporary folder whose name starts with "qeb_" and is
//    owned by this user (conversions, splits, chunks, uploads, extracted segments), or
//  - is named by a stored transcript (file address, source file, channel files, chunk files):
//    imported recordings may lie anywhere on disk.
// Everything else is refused without being opened.
//
// Judged on every request (the page makes one per range read while playing), so it stays cheap:
// a few system calls for files in the program's folders. Referenced files are looked up in a set
// of their real paths read from the store; the set is trusted for kReferencesTrusted at most (a
// file a transcript no longer names stops being served soon after), and a path missing from it
// reads the store again, at most once per kReferencesRecheck (so refused requests cannot keep the
// store busy). Thread-safe.

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace qeb::shell {

inline constexpr std::chrono::milliseconds kReferencesTrusted{5000};
inline constexpr std::chrono::milliseconds kReferencesRecheck{250};

// True for the extensions of the audio the program takes in and makes (any letter case).
bool is_served_audio_extension(std::string_view path);

struct FileAccessFolders {
    // Served with everything below them.
    std::vector<std::filesystem::path> audio_dirs;
    // Served below its entries named "qeb_*" that this user owns; empty for none.
    std::filesystem::path temp_dir;
};

// The program's own folders: its data folder (when HOME allows one) and the temporary folder.
FileAccessFolders program_audio_folders();

struct FileAccess {
    enum class Verdict {
        Allowed,  // open `real_path`
        Missing,  // nothing readable there (or a path that cannot be resolved)
        Refused,  // exists, but is not audio the page has a reason to play
    };
    Verdict verdict = Verdict::Missing;
    std::string real_path;
    std::string reason;  // Missing / Refused: why, for the log
};

class FileAccessGate {
public:
    using Clock = std::chrono::steady_clock;
    // Every path the stored transcripts name (as stored: "file://" prefixes and surrounding white
    // space are taken off here). May throw; a failed read counts as naming nothing.
    using ReferencedPaths = std::function<std::vector<std::string>()>;

    FileAccessGate(FileAccessFolders folders, ReferencedPaths referenced,
                   std::function<Clock::time_point()> now = &Clock::now);

    FileAccess judge(const std::string& requested);

private:
    bool referenced(const std::string& real);
    void reread_references(Clock::time_point now);

    FileAccessFolders folders_;
    ReferencedPaths read_references_;
    std::function<Clock::time_point()> now_;

    std::mutex m_;
    std::unordered_set<std::string> references_;  // real paths
    std::optional<Clock::time_point> read_at_;
};

}  // namespace qeb::shell
