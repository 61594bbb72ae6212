/*
 * Picks the file on disk that mix peaks are decoded from. Strings from the caller's hint and the
 * transcript row pass through add_candidate, which normalises them and drops repeats, so list
 * order is order of preference. first_readable_waveform_path walks that list and stops at the
 * first entry that passes its checks. resolve_waveform_audio_path puts the row load, one repair
 * attempt and the final error text around that walk.
 */
#include "waveform/path_resolution.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "bridge/app_context.hpp"
#include "core/error.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "store/db.hpp"
#include "waveform/decoder.hpp"

namespace qeb::waveform {
namespace {

void add_candidate(std::vector<std::string>& list, std::string_view raw) {
    std::string_view p = trim_unicode_ws(raw);
    if (p.empty()) return;
    if (p.starts_with("file://")) p.remove_prefix(7);
    if (p.empty()) return;
    if (std::find(list.begin(), list.end(), p) != list.end()) return;
    list.emplace_back(p);
}

void add_from_channel_files(std::vector<std::string>& list, const std::string& text) {
    // Text that does not parse becomes a JSON null and leaves at the next check, so a damaged
    // column adds no candidates instead of failing the lookup.
    const nlohmann::json doc = qeb::try_parse_json(text).value_or(nullptr);
    if (!doc.is_object()) return;  // not JSON or not an object
    for (const char* key : {"allMixPath", "all_mix_path", "all"}) {
        auto it = doc.find(key);
        if (it != doc.end() && it->is_string()) add_candidate(list, it->get_ref<const std::string&>());
    }
    for (const char* key : {"channelPaths", "channel_paths", "channels"}) {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_array()) continue;
        for (const auto& e : *it) {
            if (e.is_string()) add_candidate(list, e.get_ref<const std::string&>());
        }
    }
}

bool ends_with_video_extension(std::string_view path) {
    const std::string lower = ascii_lower(path);
    return lower.ends_with(".avi") || lower.ends_with(".divx");
}

std::optional<store::Transcript> load(std::string_view id) {
    return store::get_transcript(id);  // a store failure propagates as its own text
}

}  // namespace

std::vector<std::string> waveform_peak_path_candidates(const store::Transcript& t, std::string_view hint) {
    std::vector<std::string> list;
    add_candidate(list, hint);
    if (t.channel_files) add_from_channel_files(list, *t.channel_files);
    if (t.file_url) add_candidate(list, *t.file_url);
    if (t.source_file_path) add_candidate(list, *t.source_file_path);
    return list;
}

std::optional<std::string> first_readable_waveform_path(const store::Transcript& t, std::string_view hint) {
    for (const std::string& c : waveform_peak_path_candidates(t, hint)) {
        // Decided on the name alone, before any system call is spent on the path.
        if (ends_with_video_extension(c)) continue;
        struct stat st {};
        if (::stat(c.c_str(), &st) != 0) continue;
        // Catches AVI content under another name, such as "mix.wav", which the extension test lets
        // through.
        if (has_riff_avi_header(c)) {
            log::warn("[qeb:waveform] skipping RIFF/AVI file for mix peaks (wrong extension or video source): " + c);
            continue;
        }
        return c;
    }
    return std::nullopt;
}

std::string resolve_waveform_audio_path(bridge::AppContext& app, std::string_view transcript_id, std::string_view hint) {
    std::optional<store::Transcript> row = load(transcript_id);
    if (!row) throw Error("Transcript not found");
    if (auto chosen = first_readable_waveform_path(*row, hint)) return *chosen;

    TrmRepairFallbackResult repaired;
    // The service may be absent or hold an empty function; either way `repaired` stays at
    // Kind::Nothing and control falls through to the final error.
    if (const auto* repair = app.service<TrmRepairFallback>(); repair && repair->run)
        repaired = repair->run(app, transcript_id, *row, hint);
    if (repaired.kind == TrmRepairFallbackResult::Kind::Path) return repaired.text;
    if (repaired.kind == TrmRepairFallbackResult::Kind::StoreError) throw Error(repaired.text);

    // The repair step may have changed or removed the row, so it is read again and the error lists
    // the paths the store holds now.
    row = load(transcript_id);
    if (!row) throw Error("Transcript not found");
    const std::vector<std::string> tried = waveform_peak_path_candidates(*row, hint);
    std::string list;
    for (const std::string& c : tried) {
        if (!list.empty()) list += ", ";
        list += c;
    }
    if (list.empty()) list = "(none)";
    throw Error("No readable audio file on disk for waveform peaks (transcript " + std::string(transcript_id) +
                "). Caller hint was " + store::quoted_debug(hint) + ". Tried (in order): " + list);
}

}  // namespace qeb::waveform
