#pragma once
// TRM recordings whose playback files (the split's mix and channel MP3s) have gone missing while
// the imported .trm file is still on disk: the decision to rebuild, the rebuild, and the listing
// of a folder's TRM files.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::bridge {
struct AppContext;
}
namespace qeb::store {
struct Transcript;
}
namespace qeb::waveform {
struct TrmRepairFallback;
}

namespace qeb::audio {

inline constexpr std::string_view kTrmRepairNothingToDo =
    "TRM playback paths are present or this session is not TRM-based.";
inline constexpr std::string_view kTrmRepairNoSource =
    "No readable .trm file on disk (source_file_path) to rebuild channel audio.";
inline constexpr std::string_view kTrmRepairRebuilt =
    "Rebuilt TRM channel split under Application Support (trm_split/).";

// source_file_path trimmed of white space, when it ends in ".trm" (any case) and exists.
std::optional<std::string> trm_source_path_for_repair(const store::Transcript& t);

// True when the transcript has a repair source and any of its playback files is missing: the
// trimmed file_url; channel_files (valid JSON) with its allMixPath and every channelPaths entry
// (looked up as stored, untrimmed; blank counts as missing); an empty channelPaths list. "Exists"
// follows links and counts folders. Never fails.
bool trm_playback_needs_regen(const store::Transcript& t);

struct TrmRepairReply {
    std::string message;
    bool repaired = false;
};
// {"message":...,"repaired":...}
std::string to_json(const TrmRepairReply& r);

// Rebuilds the split of a TRM transcript whose playback files are missing, and stores it.
// Throws qeb::Error: "Transcript not found", the store's, the split's or the storing's text.
TrmRepairReply ensure_trm_playback_assets(bridge::AppContext& app, std::string_view transcript_id);

// Regular files (links followed) directly in `dir` whose extension is "trm" in any case, as
// texts in byte order. Throws qeb::Error "Path is not a directory" / "Failed to read directory: {}".
std::vector<std::string> list_trm_files_in_directory(const std::string& dir);

// Lets the waveform path resolution rebuild a TRM transcript's split when it finds no usable
// audio, then choose again; the application context provides it.
waveform::TrmRepairFallback trm_repair_fallback();

}  // namespace qeb::audio
