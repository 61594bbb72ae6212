#pragma once
// The usage trace (text lines of the pipeline's cost decisions, kept in the data folder and in
// the transcript's working folder) and the timing events (JSON values appended to a
// transcript's timing_events_json list).

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace qeb::ai {

// The transcript's working folder, created when missing; throws for an id that is not one plain
// folder name. The program uses the store's; tests may pass their own.
using TranscriptDirFn = std::function<std::filesystem::path(std::string_view transcript_id)>;
TranscriptDirFn default_transcript_dir();

// "[<RFC 3339 UTC time>] <line>\n", with any CR or LF inside `line` turned into a space so
// that one call always makes one line of the file.
std::string usage_trace_file_line(std::string_view line, std::chrono::system_clock::time_point at);

// Appends the line to qeb_app_data_dir()/logs/usage-trace.log (every line) and, when
// `transcript_id` is given and not empty, to usage-trace.log in the transcript's working folder
// (failures there are ignored). Throws Error("No HOME env") or the system's error text.
void append_usage_trace_log(std::string_view line, const std::optional<std::string>& transcript_id,
                            const TranscriptDirFn& transcript_dir = default_transcript_dir(),
                            std::chrono::system_clock::time_point at = std::chrono::system_clock::now());

// Appends one JSON value to the transcript's timing_events_json list (started afresh when the
// stored text is missing, blank or not an array). Bad `event_json` returns the JSON reader's
// text and writes nothing; an unknown id writes nothing and is no error. Store failures throw
// the store's text.
void append_transcript_timing_event(std::string_view id, std::string_view event_json);

}  // namespace qeb::ai
