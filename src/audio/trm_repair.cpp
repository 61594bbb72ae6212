/*
 * Rebuilds the playback files of transcripts that came from a .trm recording when the stored mix
 * or channel files are gone. trm_playback_needs_regen makes the decision from the transcript row
 * and the disk, and ensure_trm_playback_assets acts on it by splitting the source again and
 * storing the result. The waveform path lookup gets the same repair through trm_repair_fallback,
 * where a failed repair is logged and the lookup goes on. Listing the .trm files of a folder
 * stands apart from this.
 */
#include "audio/trm_repair.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "audio/channel_split.hpp"
#include "audio/stored_split.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "store/transcript.hpp"

#include "waveform/path_resolution.hpp"

namespace qeb::audio {

namespace {

// Follows symbolic links and is true for folders too. A stat that fails for another reason, such
// as a denied folder, counts as absent.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A stored path that must be there as written: blank or missing counts as absent.
bool stored_path_present(const nlohmann::json& v) {
    if (!v.is_string()) return false;
    const std::string& s = v.get_ref<const std::string&>();
    // Trimming serves only the blank test; the lookup uses the text untrimmed, so "/a/mix.wav "
    // with a trailing space must exist under that name.
    return !qeb::trim_unicode_ws(s).empty() && exists(s);
}

waveform::TrmRepairFallbackResult repair_then_choose(bridge::AppContext& app, std::string_view transcript_id,
                                                     const store::Transcript& row, std::string_view hint) {
    using Result = waveform::TrmRepairFallbackResult;
    // An empty result means there is nothing to offer; the caller's row decides this before any
    // split is started.
    if (!trm_playback_needs_regen(row)) return {};
    try {
        TrmRepairReply reply = ensure_trm_playback_assets(app, transcript_id);
        qeb::log::info("[qeb:audio] resolve_waveform_audio_path ensure_trm_playback_assets " + to_json(reply));
    } catch (const std::exception& e) {
        // A failed repair does not end the lookup: the split may have stored usable paths before
        // the error, so the row is still read again.
        qeb::log::warn(std::string("[qeb:audio] resolve_waveform_audio_path ensure_trm_playback_assets failed: ") +
                       e.what());
    }
    std::optional<store::Transcript> reloaded;
    try {
        // `row` was read before the repair and still names the old files.
        reloaded = store::get_transcript(transcript_id);
    } catch (const std::exception& e) {
        return {Result::Kind::StoreError, e.what()};
    }
    if (!reloaded) return {};
    if (auto path = waveform::first_readable_waveform_path(*reloaded, hint)) return {Result::Kind::Path, *path};
    return {};
}

}  // namespace

std::optional<std::string> trm_source_path_for_repair(const store::Transcript& t) {
    if (!t.source_file_path) return std::nullopt;
    std::string path(qeb::trim_unicode_ws(*t.source_file_path));
    if (path.empty()) return std::nullopt;
    // The extension is compared without regard to case, so "/rec/Call.TRM" qualifies; the path
    // returned keeps its own case, only trimmed.
    if (!qeb::ascii_lower(path).ends_with(".trm")) return std::nullopt;
    if (!exists(path)) return std::nullopt;
    return path;
}

bool trm_playback_needs_regen(const store::Transcript& t) {
    // Without a source on disk the answer is false even when the playback files are missing, as
    // there is nothing to rebuild them from. Past this point, the first thing found missing is
    // enough for true.
    if (!trm_source_path_for_repair(t)) return false;
    if (!t.file_url) return true;
    const std::string file_url(qeb::trim_unicode_ws(*t.file_url));
    if (file_url.empty() || !exists(file_url)) return true;
    if (!t.channel_files) return true;
    // Text that does not parse becomes null, which the object test below treats as a record to
    // rebuild.
    const nlohmann::json files = qeb::try_parse_json(*t.channel_files).value_or(nullptr);
    if (!files.is_object()) return true;
    auto mix = files.find("allMixPath");
    if (mix == files.end() || !stored_path_present(*mix)) return true;
    auto channels = files.find("channelPaths");
    // An empty list is caught here because all_of is true for an empty range and would report the
    // channels as complete.
    if (channels == files.end() || !channels->is_array() || channels->empty()) return true;
    // One entry that is blank, not a text or gone from disk is enough to rebuild the whole split.
    return !std::all_of(channels->begin(), channels->end(), stored_path_present);
}

std::string to_json(const TrmRepairReply& r) {
    qeb::JsonWriter w;
    w.begin_object();
    w.key("message").string(r.message);
    w.key("repaired").boolean(r.repaired);
    w.end_object();
    return std::move(w).take();
}

// Blocks for the length of the split when a rebuild is needed. A missing transcript is an error,
// while having nothing to do or no source is a normal reply with `repaired` false.
TrmRepairReply ensure_trm_playback_assets(bridge::AppContext& app, std::string_view transcript_id) {
    std::optional<store::Transcript> t = store::get_transcript(transcript_id);
    if (!t) throw qeb::Error("Transcript not found");
    if (!trm_playback_needs_regen(*t)) return {std::string(kTrmRepairNothingToDo), false};
    // Looked at again: the file may have gone since the decision.
    std::optional<std::string> source = trm_source_path_for_repair(*t);
    if (!source) return {std::string(kTrmRepairNoSource), false};
    qeb::log::info("[qeb:audio] ensure_trm_playback_assets rebuilding split transcript_id=" +
                   std::string(transcript_id) + " trm=" + *source);
    // The split stores its result itself but only logs a failure to do so; storing it once more
    // here turns that failure into this command's error.
    nlohmann::json result = split_audio_channels(app, *source, std::string(transcript_id));
    persist_trm_split_for_transcript(app, transcript_id, result);
    return {std::string(kTrmRepairRebuilt), true};
}

std::vector<std::string> list_trm_files_in_directory(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) throw qeb::Error("Path is not a directory");
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) throw qeb::Error("Failed to read directory: " + qeb::os_error_text(errno));
    std::vector<std::string> found;
    const std::filesystem::path base(dir);
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        const std::string path = (base / std::string(name)).native();
        struct stat entry {};
        // stat follows links, so a link to a regular file is listed, while subfolders, dangling
        // links and files that vanished since readdir are skipped. Subfolders are not searched.
        if (::stat(path.c_str(), &entry) != 0 || !S_ISREG(entry.st_mode)) continue;
        auto ext = qeb::file_extension(name);
        if (!ext || qeb::ascii_lower(*ext) != "trm") continue;
        found.push_back(qeb::lossy_utf8(path));
    }
    ::closedir(d);
    // readdir gives names in no set order; sorting by bytes makes the result repeatable and puts
    // "B.trm" before "a.trm".
    std::sort(found.begin(), found.end());
    return found;
}

waveform::TrmRepairFallback trm_repair_fallback() { return {&repair_then_choose}; }

}  // namespace qeb::audio
