/*
 * Turns the JSON of a channel split into the record kept with its transcript, then stores it and
 * queues the peak jobs. The record is built and written first, and the paths for the jobs are read
 * back out of that same text, so the jobs work on exactly the files the database names. The
 * split's JSON may lack members or hold the wrong types: the helpers accept null pointers and the
 * record falls back to defaults.
 */
#include "audio/stored_split.hpp"

#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <vector>

#include "audio/peak_jobs.hpp"
#include "bridge/app_context.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "store/db.hpp"
#include "store/transcript_updates.hpp"

namespace qeb::audio {

using nlohmann::json;

namespace {

const json* member(const json& obj, const char* key) {
    if (!obj.is_object()) return nullptr;
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

// Elements that are not texts are dropped and the rest close up, so positions can shift: ["a",
// null, "b"] gives "a", "b".
std::vector<std::string> text_elements(const json* list) {
    std::vector<std::string> out;
    if (!list || !list->is_array()) return out;
    for (const json& e : *list) {
        if (e.is_string()) out.push_back(e.get<std::string>());
    }
    return out;
}

// A float such as 2.0 does not count as whole. Unsigned values above INT64_MAX are refused first,
// since the conversion would wrap them: 2^63 would come out negative.
std::optional<std::int64_t> whole_i64(const json* v) {
    if (!v || !v->is_number_integer()) return std::nullopt;
    if (v->is_number_unsigned() && v->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return v->get<std::int64_t>();
}

}  // namespace

std::string channel_files_text(const json& split) {
    const json* all = member(split, "all");
    const json* analysis = member(split, "channelAnalysis");
    const json* layout = member(split, "channelLayout");
    const json* duration = member(split, "duration");
    double d = duration && duration->is_number() ? duration->get<double>() : 0.0;
    json record = {
        {"allMixPath", all && all->is_string() ? *all : json("")},
        {"channelAnalysis", analysis ? *analysis : json(nullptr)},
        {"channelCount", whole_i64(member(split, "channelCount")).value_or(0)},
        {"channelLayout", layout && layout->is_string() ? *layout : json("")},
        {"channelPaths", text_elements(member(split, "channels"))},
        {"channelWavs", text_elements(member(split, "channelWavs"))},
        {"duration", std::isfinite(d) ? json(d) : json(nullptr)},
        {"primaryChannel", whole_i64(member(split, "primaryChannel")).value_or(1)},
    };
    return qeb::write_json(record);
}

void persist_trm_split_for_transcript(bridge::AppContext& app, std::string_view transcript_id,
                                      const json& split, EarlySplitPeaks early) {
    const std::string text = channel_files_text(split);
    store::update_transcript_channel_files(transcript_id, text);

    // Reading the record back gives paths already reduced to texts, so the typed get calls below
    // meet neither a missing key nor a wrong type.
    const json record = qeb::parse_json(text);
    std::vector<std::string> channel_paths = record.at("channelPaths").get<std::vector<std::string>>();
    const std::string mix = record.at("allMixPath").get<std::string>();

    if (!channel_paths.empty()) queue_channel_peaks_job(app, transcript_id, std::move(channel_paths), std::move(early.channels));
    // Without a mix the transcript keeps the file_url it has, and early.mix goes unused.
    if (mix.empty()) return;

    {
        // The inner block ends this connection's life before the mix job is queued.
        store::Connection conn = store::open_db();
        conn.prepare("UPDATE simple_transcripts SET file_url = ?1 WHERE id = ?2")
            .bind_text(1, mix)
            .bind_text(2, transcript_id)
            .run();
    }
    qeb::log::info("[qeb:audio] Updated file_url to allMixPath for TRM transcript " + std::string(transcript_id));
    queue_mix_peaks_job(app, transcript_id, mix, std::move(early.mix));
}

}  // namespace qeb::audio
