#pragma once
// Field updates of one transcript row. Each writes one group of columns of the row whose id
// matches, with one fixed statement and bound values (caller-given names never reach SQL text);
// an id that matches no row is success. Checked JSON arguments are parsed before the database
// is opened, so a refused call creates nothing; the text is stored byte for byte.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/record_reader.hpp"

namespace qeb::store {

// The single-text-column members: command name, argument key, statement, and the message prefix
// of their JSON check (empty when unchecked).
struct TextColumnUpdate {
    std::string_view command;
    std::string_view arg_key;
    std::string_view statement;     // ?1 the value, ?2 the id
    std::string_view check_prefix;  // e.g. "Invalid paragraphs_json: "
};
std::span<const TextColumnUpdate> text_column_updates();
// Looks a member up by command name (nullptr when unknown).
const TextColumnUpdate* find_text_column_update(std::string_view command);
void update_transcript_text_column(const TextColumnUpdate& member, std::string_view id, std::string_view value);

// Members called directly by native code.
void update_transcript_status(std::string_view id, std::string_view status);
void update_transcript_audio_analysis(std::string_view id, std::string_view audio_analysis);
void update_transcript_channel_files(std::string_view id, std::string_view channel_files);

// duration = seconds, only where the row has none yet (NULL or not > 0): a duration the
// transcription stored is never replaced by the import's probe.
void update_transcript_duration_when_unknown(std::string_view id, double seconds);

// status = 'ERROR', error_message, completed_at kept when set, else the database's current time.
void update_transcript_error(std::string_view id, std::string_view error_message);

void update_transcript_word_counts(std::string_view id, std::int64_t initial, std::int64_t final_count);

// Replaces the whole usage ledger: every absent value writes NULL.
struct UsageLedger {
    std::string usage_events{};
    std::optional<double> total_ai_cost_usd{};
    std::optional<std::int32_t> total_input_tokens{};
    std::optional<std::int32_t> total_output_tokens{};
    std::optional<std::string> last_ai_usage_at{};
    std::optional<double> total_asr_cost_usd{};
    std::optional<double> total_llm_cost_usd{};
    std::optional<std::string> cost_by_stage_json{};
};
// After a successful write, logs "[qeb:usage] update_transcript_usage_ledger ..." at Info.
void update_transcript_usage_ledger(std::string_view id, const UsageLedger& ledger);

// Review fields: a key not given leaves its column alone; given as null clears it.
struct ReviewMetadataUpdate {
    rr::Given<std::string> case_title{};
    rr::Given<std::string> scheduled_start_at{};
    rr::Given<std::string> reviewer_status{};
    rr::Given<double> progress_percent{};
    rr::Given<std::string> notes_json{};
    rr::Given<std::string> selection_history_json{};
    rr::Given<std::string> checkpoints_json{};
};
void update_transcript_review_metadata(std::string_view id, const ReviewMetadataUpdate& update);

// completed_at = now (RFC 3339 UTC), full_text, raw_json, rendered_text (a copy of full_text
// when not given). Runs without the table set-up: a database without the table fails. A list
// that is not JSON is refused ("Invalid raw_json: ..."), and nothing is written; from
// kCheckBesideWriteBytes on, its check runs on a thread of its own beside the write, which is
// committed only once the check has passed.
// Returns the fingerprint of the stored list (core/text_fingerprint.hpp).
inline constexpr std::size_t kCheckBesideWriteBytes = 256 * 1024;
std::string update_transcript_data(std::string_view id, std::string_view full_text, std::string_view raw_json,
                                   std::optional<std::string_view> rendered_text);

// A change to the stored word list instead of the whole list: in one transaction the stored
// raw_json, when its fingerprint is still `base_hash`, has its elements [start, start +
// delete_count) replaced by the elements of `words_json` (a JSON array), untouched words keeping
// their bytes; then it is written as update_transcript_data writes (the same columns). Returns
// the new list's fingerprint. Refused, with nothing written: a stored list that changed or is
// missing (kStaleWordList...), a range outside it, a text that is not a list ("Invalid word
// change: ..."). The page then writes the whole list.
// Without `full_text` the stored one is the changed list's words joined by single spaces, as the
// page joins them (then a list with a word lacking its text is refused); without
// `rendered_text` the full text is stored in its place.
inline constexpr std::string_view kStaleWordList = "Stale word list: ";
std::string update_transcript_words(std::string_view id, std::string_view base_hash, std::int64_t start,
                                    std::int64_t delete_count, std::string_view words_json,
                                    std::optional<std::string_view> full_text,
                                    std::optional<std::string_view> rendered_text);


// Parses `text` as one JSON value (surrounding white space allowed) and throws
// Error(prefix + the parser's description) when it is not.
void check_json_text(std::string_view text, std::string_view prefix);

}  // namespace qeb::store
