#pragma once
// The cloud's view of one local transcript (the batch push sends one per row), and the stable
// ids the push derives from local text.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace qeb::sync {

// The columns of a simple_transcripts row that the record is made of.
struct TranscriptSyncRow {
    std::string id;
    std::string filename;
    std::string status;
    std::string created_at;
    std::optional<std::string> completed_at;
    std::optional<double> duration;
    std::optional<std::int32_t> word_count_initial;
    std::optional<std::int32_t> word_count_final;
    std::optional<std::string> case_title;
    std::optional<std::string> reviewer_status;
    std::optional<double> progress_percent;
    std::optional<double> total_ai_cost_usd;
    std::optional<std::int32_t> total_input_tokens;
    std::optional<std::int32_t> total_output_tokens;
    std::optional<std::string> last_ai_usage_at;
    std::optional<double> total_asr_cost_usd;
    std::optional<double> total_llm_cost_usd;
    std::optional<std::string> cost_by_stage_json;
    std::optional<std::string> raw_json;
    std::optional<std::string> rendered_text;
    std::optional<std::string> llm_text;
    std::optional<std::string> llm_scrubbed;
    std::optional<std::string> full_text;
    std::optional<std::string> paragraphs_json;
    std::optional<std::string> case_metadata;
    std::optional<std::string> scheduled_start_at;
    std::optional<std::string> channel_files;
    std::optional<std::string> channel_config;
};

// The local status mapped onto the service's seven statuses.
std::string map_sync_status(std::string_view local_status);

// The transcript object (members in byte order of their names; never fails).
nlohmann::json build_transcript_sync_json(const TranscriptSyncRow& row, std::string_view project_id,
                                          std::string_view source_file_id);
// The same object as the compact text the batch carries, built without a document tree of the
// JSON columns (the push writes this; build_transcript_sync_json reads it back).
std::string transcript_sync_text(const TranscriptSyncRow& row, std::string_view project_id,
                                 std::string_view source_file_id);

// "{prefix}_{SipHash-1-3 with the zero key of value's bytes and 0xFF, in decimal}".
std::string stable_sync_id(std::string_view prefix, std::string_view value);

// One JSON value parsed from stored text with the core reader's rules (depth limit included);
// nullopt when the text is not exactly one JSON value.
std::optional<nlohmann::json> parse_stored_json(std::string_view text);

}  // namespace qeb::sync
