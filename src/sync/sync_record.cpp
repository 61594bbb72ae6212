/*
 * Converts one stored transcript row into the JSON document the service receives, and derives
 * repeatable ids from text. Members are collected as already written JSON values, sorted by name
 * and joined, so the same row gives the same text. Optional columns that are blank or unreadable
 * mostly drop out instead of failing the whole transcript. The tree form is parsed back from that
 * text, which keeps the two forms from drifting apart.
 */
#include "sync/sync_record.hpp"

#include <algorithm>
#include <vector>

#include "core/canonical_json.hpp"
#include "core/json.hpp"
#include "core/numtext.hpp"
#include "core/paths.hpp"
#include "core/siphash.hpp"
#include "core/utf8.hpp"

namespace qeb::sync {
namespace {

bool blank(const std::optional<std::string>& s) { return !s || trim_unicode_ws(*s).empty(); }

// A JSON column: blank gives nothing, otherwise the trimmed text parsed.
std::optional<nlohmann::json> json_column(const std::optional<std::string>& s) {
    if (blank(s)) return std::nullopt;
    return parse_stored_json(trim_unicode_ws(*s));
}

}  // namespace

// Bad stored text becomes nullopt instead of an exception, so one damaged column cannot stop a
// push. A stored JSON null is different: it returns a value that holds null.
std::optional<nlohmann::json> parse_stored_json(std::string_view text) {
    try {
        JsonPull p(text);
        nlohmann::json v = p.read_value();
        p.finish();
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Compares in upper case, changing ASCII letters only, so the locale plays no part. "error" gives
// "FAILED", "Transcribed" gives "HUMAN_EDITING", and an unknown or empty status counts as
// "PROCESSING".
std::string map_sync_status(std::string_view local_status) {
    std::string s(local_status);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (s == "ERROR" || s == "FAILED") return "FAILED";
    if (s == "PENDING" || s == "COMPLETED" || s == "CANCELLED" || s == "HUMAN_EDITING" || s == "EDIT_COMPLETED")
        return s;
    if (s == "TRANSCRIBED") return "HUMAN_EDITING";
    return "PROCESSING";
}

std::string transcript_sync_text(const TranscriptSyncRow& r, std::string_view project_id,
                                 std::string_view source_file_id) {
    // Member name -> written value; written in byte order of the names at the end.
    std::vector<std::pair<std::string_view, std::string>> m;
    // The list keeps only a view of the name, so callers must pass string literals or other text
    // that outlives m.
    const auto text = [&m](std::string_view name, std::string_view value) {
        std::string v;
        append_json_string(v, value);
        m.emplace_back(name, std::move(v));
    };
    const auto number = [&m](std::string_view name, double value) {
        std::string v;
        append_json_f64(v, value);
        m.emplace_back(name, std::move(v));
    };
    const auto integer = [&m](std::string_view name, std::int64_t value) { m.emplace_back(name, std::to_string(value)); };
    // The value is written to a local string first, so a column that fails to parse leaves no
    // partial output and its member is simply omitted.
    const auto json_text = [&m](std::string_view name, const std::optional<std::string>& column, bool trim) {
        if (blank(column)) return;
        std::string v;
        if (append_canonical_json(v, trim ? trim_unicode_ws(*column) : std::string_view(*column)))
            m.emplace_back(name, std::move(v));
    };
    // Unlike the other optional columns, these stay present as an explicit null when blank. Text
    // that is not blank is written untrimmed.
    const auto text_or_null = [&](std::string_view name, const std::optional<std::string>& s) {
        if (blank(s)) m.emplace_back(name, "null");
        else text(name, *s);
    };

    text("id", r.id);
    text("projectId", project_id);
    text("sourceFileId", source_file_id);
    integer("version", 1);
    // The title is trimmed here, while "caseTitle" below carries it as stored. A blank title falls
    // back to the file name.
    text("name", blank(r.case_title) ? std::string_view(r.filename) : trim_unicode_ws(*r.case_title));
    text("status", map_sync_status(r.status));
    text("createdAt", r.created_at);
    // A transcript that has not completed reports its creation time as its last update.
    text("updatedAt", blank(r.completed_at) ? r.created_at : *r.completed_at);
    if (!blank(r.case_title)) text("caseTitle", *r.case_title);
    if (!blank(r.reviewer_status)) text("reviewerStatus", *r.reviewer_status);
    if (r.progress_percent) number("progressPercent", *r.progress_percent);
    if (r.word_count_initial) integer("wordCountInitial", *r.word_count_initial);
    if (r.word_count_final) integer("wordCountFinal", *r.word_count_final);
    if (r.total_ai_cost_usd) number("totalAiCostUsd", *r.total_ai_cost_usd);
    if (r.total_input_tokens) integer("totalInputTokens", *r.total_input_tokens);
    if (r.total_output_tokens) integer("totalOutputTokens", *r.total_output_tokens);
    if (!blank(r.last_ai_usage_at)) text("lastAiUsageAt", *r.last_ai_usage_at);
    if (r.total_asr_cost_usd) number("totalAsrCostUsd", *r.total_asr_cost_usd);
    if (r.total_llm_cost_usd) number("totalLlmCostUsd", *r.total_llm_cost_usd);
    // The blank test looks at the trimmed text but the whole stored text is parsed.
    json_text("costByStageJson", r.cost_by_stage_json, false);
    if (!blank(r.scheduled_start_at)) text("scheduledStartAt", *r.scheduled_start_at);
    json_text("currentWordsJson", r.raw_json, true);
    text_or_null("renderedText", r.rendered_text);
    text_or_null("llmText", r.llm_text);
    text_or_null("llmScrubbed", r.llm_scrubbed);

    // A missing or unparsable column starts as an empty object, so duration and preview can still
    // be added. A stored array or number is sent unchanged without them.
    nlohmann::json metadata = json_column(r.case_metadata).value_or(nlohmann::json::object());
    if (metadata.is_object()) {
        if (r.duration) metadata["durationSec"] = *r.duration;
        if (!blank(r.full_text)) metadata["fullTextPreview"] = std::string(first_code_points(*r.full_text, 500));
    }
    // Null and an empty object leave the member out.
    if (!metadata.is_null() && !(metadata.is_object() && metadata.empty())) m.emplace_back("metadata", write_json(metadata));

    json_text("notesJson", r.paragraphs_json, true);
    json_text("channelFiles", r.channel_files, true);
    json_text("channelConfig", r.channel_config, true);

    // The order of the calls above therefore does not affect the output. Names must stay unique: a
    // repeated one would be written twice.
    std::sort(m.begin(), m.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t size = 2;
    // The 4 covers two quotes, a colon and a comma; the initial 2 covers the braces. For
    // {"version":1} that is 2 + 7 + 1 + 4 = 14, one more than needed because the last member has
    // no comma.
    for (const auto& [k, v] : m) size += k.size() + v.size() + 4;
    std::string out;
    out.reserve(size);
    out += '{';
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (i > 0) out += ',';
        append_json_string(out, m[i].first);
        out += ':';
        out += m[i].second;
    }
    out += '}';
    return out;
}

nlohmann::json build_transcript_sync_json(const TranscriptSyncRow& r, std::string_view project_id,
                                          std::string_view source_file_id) {
    // Costs a second pass over the text and holds the full tree in memory, so the text form is the
    // cheaper one for large transcripts.
    return parse_json(transcript_sync_text(r, project_id, source_file_id));
}

std::string stable_sync_id(std::string_view prefix, std::string_view value) {
    std::string bytes(value);
    // The byte 0xff never occurs in valid UTF-8, so it marks the end of the value. It is part of
    // the hashed input: removing it would change every id, and rows already sent would no longer
    // match.
    bytes += '\xff';
    return std::string(prefix) + "_" + std::to_string(siphash13(bytes));
}

}  // namespace qeb::sync
