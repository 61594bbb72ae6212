#pragma once
// The Transcript record: a fixed projection of 49 columns of simple_transcripts (all but
// adhoc_steps) with camelCase keys. Its field order is binding three times: the column list of
// both SELECT statements, the column indexes the row mapping reads (0..48) and the key order of
// the JSON object sent to the front end.
//
// JSON form: all 49 keys always, absent fields as null, texts as JSON strings of the stored text
// (JSON-bearing columns stay strings, never parsed), int32 fields as integers, floats in the
// ".0" form with null for non-finite values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb {
class JsonWriter;
}

namespace qeb::store {

class Statement;

// X(member, "jsonKey", column, read type). Read types: Text (required), OptText, OptF64, OptI32.
#define QEB_TRANSCRIPT_FIELDS(X)                                        \
    X(id, "id", id, Text)                                               \
    X(filename, "filename", filename, Text)                             \
    X(status, "status", status, Text)                                   \
    X(created_at, "createdAt", created_at, Text)                        \
    X(completed_at, "completedAt", completed_at, OptText)               \
    X(error_message, "errorMessage", error_message, OptText)            \
    X(replicate_id, "replicateId", replicate_id, OptText)               \
    X(duration, "duration", duration, OptF64)                           \
    X(full_text, "fullText", full_text, OptText)                        \
    X(raw_json, "rawJson", raw_json, OptText)                           \
    X(rendered_text, "renderedText", rendered_text, OptText)            \
    X(formatted_text, "formattedText", formatted_text, OptText)         \
    X(llm_text, "llmText", llm_text, OptText)                           \
    X(llm_scrubbed, "llmScrubbed", llm_scrubbed, OptText)               \
    X(file_url, "fileUrl", file_url, OptText)                           \
    X(source_file_path, "sourceFilePath", source_file_path, OptText)    \
    X(conv_started_at, "convStartedAt", conv_started_at, OptText)       \
    X(llm_started_at, "llmStartedAt", llm_started_at, OptText)          \
    X(case_metadata, "caseMetadata", case_metadata, OptText)            \
    X(word_count_initial, "wordCountInitial", word_count_initial, OptI32) \
    X(word_count_final, "wordCountFinal", word_count_final, OptI32)     \
    X(match_percent, "matchPercent", match_percent, OptText)            \
    X(compare_text, "compareText", compare_text, OptText)               \
    X(step_results, "stepResults", step_results, OptText)               \
    X(audio_analysis, "audioAnalysis", audio_analysis, OptText)         \
    X(channel_files, "channelFiles", channel_files, OptText)            \
    X(channel_config, "channelConfig", channel_config, OptText)         \
    X(activity_analysis, "activityAnalysis", activity_analysis, OptText) \
    X(paragraphs_json, "paragraphsJson", paragraphs_json, OptText)      \
    X(case_title, "caseTitle", case_title, OptText)                     \
    X(scheduled_start_at, "scheduledStartAt", scheduled_start_at, OptText) \
    X(reviewer_status, "reviewerStatus", reviewer_status, OptText)      \
    X(progress_percent, "progressPercent", progress_percent, OptF64)    \
    X(notes_json, "notesJson", notes_json, OptText)                     \
    X(selection_history_json, "selectionHistoryJson", selection_history_json, OptText) \
    X(checkpoints_json, "checkpointsJson", checkpoints_json, OptText)   \
    X(channel_peaks_json, "channelPeaksJson", channel_peaks_json, OptText) \
    X(chunk_progress, "chunkProgress", chunk_progress, OptText)         \
    X(channel_volume_data, "channelVolumeData", channel_volume_data, OptText) \
    X(overtalk_regions, "overtalkRegions", overtalk_regions, OptText)   \
    X(usage_events, "usageEvents", usage_events, OptText)               \
    X(total_ai_cost_usd, "totalAiCostUsd", total_ai_cost_usd, OptF64)   \
    X(total_input_tokens, "totalInputTokens", total_input_tokens, OptI32) \
    X(total_output_tokens, "totalOutputTokens", total_output_tokens, OptI32) \
    X(last_ai_usage_at, "lastAiUsageAt", last_ai_usage_at, OptText)     \
    X(timing_events_json, "timingEventsJson", timing_events_json, OptText) \
    X(total_asr_cost_usd, "totalAsrCostUsd", total_asr_cost_usd, OptF64) \
    X(total_llm_cost_usd, "totalLlmCostUsd", total_llm_cost_usd, OptF64) \
    X(cost_by_stage_json, "costByStageJson", cost_by_stage_json, OptText)

namespace transcript_field_types {
using Text = std::string;
using OptText = std::optional<std::string>;
using OptF64 = std::optional<double>;
using OptI32 = std::optional<std::int32_t>;
}  // namespace transcript_field_types

struct Transcript {
#define QEB_TRANSCRIPT_MEMBER(member, key, column, type) transcript_field_types::type member{};
    QEB_TRANSCRIPT_FIELDS(QEB_TRANSCRIPT_MEMBER)
#undef QEB_TRANSCRIPT_MEMBER
};

inline constexpr int kTranscriptFieldCount = 49;

// The record's reads, shared with every other reader of it (the package export uses the first
// with its own missing-row rule). The list follows kSelectAllTranscripts' order, but reads the
// rows one by one by rowid inside one read transaction (see transcript.cpp).
extern const char* const kSelectTranscriptById;
extern const char* const kSelectAllTranscripts;

// Row mapping: reads columns 0..48 of the current row by each field's read type, failing at the
// first value the type refuses.
Transcript read_transcript_row(const Statement& st);
// The same mapping writing the record's JSON object straight into `w` (no copies of the texts).
void write_transcript_row_json(const Statement& st, JsonWriter& w);

void write_transcript_json(const Transcript& t, JsonWriter& w);
std::string transcript_to_json(const Transcript& t);

// Operations. Each opens its own connection and runs ensure_transcripts_table first.
// One transcript by id, or none when no row has it.
std::optional<Transcript> get_transcript(std::string_view id);
// Every transcript, newest first (created_at compared as text, largest first).
std::vector<Transcript> get_all_transcripts();
// The replies as JSON text: the record or "null"; the array of records. Built by direct
// appends into one buffer, since the list page asks for every column of every row every few
// seconds.
std::string get_transcript_json(std::string_view id);
std::string get_all_transcripts_json();
// Removes the row only (chunks, peaks and working folder stay); no row is success.
void delete_transcript(std::string_view id);

}  // namespace qeb::store
