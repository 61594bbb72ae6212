#include "sync/sync_record.hpp"

#include "core/json.hpp"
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

std::string first_code_points(std::string_view s, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t count = 0; i < s.size() && count < n; ++count) i += utf8_step(s, i).len;
    return std::string(s.substr(0, i));
}

}  // namespace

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

nlohmann::json build_transcript_sync_json(const TranscriptSyncRow& r, std::string_view project_id,
                                          std::string_view source_file_id) {
    nlohmann::json o = nlohmann::json::object();
    o["id"] = r.id;
    o["projectId"] = std::string(project_id);
    o["sourceFileId"] = std::string(source_file_id);
    o["version"] = 1;
    o["name"] = blank(r.case_title) ? r.filename : std::string(trim_unicode_ws(*r.case_title));
    o["status"] = map_sync_status(r.status);
    o["createdAt"] = r.created_at;
    o["updatedAt"] = blank(r.completed_at) ? r.created_at : *r.completed_at;
    if (!blank(r.case_title)) o["caseTitle"] = *r.case_title;
    if (!blank(r.reviewer_status)) o["reviewerStatus"] = *r.reviewer_status;
    if (r.progress_percent) o["progressPercent"] = *r.progress_percent;
    if (r.word_count_initial) o["wordCountInitial"] = *r.word_count_initial;
    if (r.word_count_final) o["wordCountFinal"] = *r.word_count_final;
    if (r.total_ai_cost_usd) o["totalAiCostUsd"] = *r.total_ai_cost_usd;
    if (r.total_input_tokens) o["totalInputTokens"] = *r.total_input_tokens;
    if (r.total_output_tokens) o["totalOutputTokens"] = *r.total_output_tokens;
    if (!blank(r.last_ai_usage_at)) o["lastAiUsageAt"] = *r.last_ai_usage_at;
    if (r.total_asr_cost_usd) o["totalAsrCostUsd"] = *r.total_asr_cost_usd;
    if (r.total_llm_cost_usd) o["totalLlmCostUsd"] = *r.total_llm_cost_usd;
    // The blank test looks at the trimmed text but the whole stored text is parsed.
    if (!blank(r.cost_by_stage_json)) {
        if (auto v = parse_stored_json(*r.cost_by_stage_json)) o["costByStageJson"] = std::move(*v);
    }
    if (!blank(r.scheduled_start_at)) o["scheduledStartAt"] = *r.scheduled_start_at;
    if (auto v = json_column(r.raw_json)) o["currentWordsJson"] = std::move(*v);
    const auto text_or_null = [](const std::optional<std::string>& s) -> nlohmann::json {
        return blank(s) ? nlohmann::json(nullptr) : nlohmann::json(*s);
    };
    o["renderedText"] = text_or_null(r.rendered_text);
    o["llmText"] = text_or_null(r.llm_text);
    o["llmScrubbed"] = text_or_null(r.llm_scrubbed);

    nlohmann::json metadata = json_column(r.case_metadata).value_or(nlohmann::json::object());
    if (metadata.is_object()) {
        if (r.duration) metadata["durationSec"] = *r.duration;
        if (!blank(r.full_text)) metadata["fullTextPreview"] = first_code_points(*r.full_text, 500);
    }
    if (!metadata.is_null() && !(metadata.is_object() && metadata.empty())) o["metadata"] = std::move(metadata);

    if (auto v = json_column(r.paragraphs_json)) o["notesJson"] = std::move(*v);
    if (auto v = json_column(r.channel_files)) o["channelFiles"] = std::move(*v);
    if (auto v = json_column(r.channel_config)) o["channelConfig"] = std::move(*v);
    return o;
}

std::string stable_sync_id(std::string_view prefix, std::string_view value) {
    std::string bytes(value);
    bytes += '\xff';
    return std::string(prefix) + "_" + std::to_string(siphash13(bytes));
}

}  // namespace qeb::sync
