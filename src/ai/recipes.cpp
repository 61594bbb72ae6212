/*
 * Lists the known recipes, runs one on a JSON list of audio files, and serialises recipes, results
 * and logs. The two steps of a run are simulated: the words are fixed, and the lasting effect is a
 * row in simple_transcripts that goes from CONVERTING_AUDIO through TRANSCRIBED to COMPLETED.
 * execute_recipe is the outer layer: it owns the log and step lists, which the run fills by
 * reference, and turns an exception from the run into a failed result. The write_ helpers emit one
 * object into a writer that is already open, so single records, arrays and the full result share
 * the same layout.
 */
#include "ai/recipes.hpp"

#include <chrono>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/record_reader.hpp"
#include "core/time.hpp"
#include "store/db.hpp"
#include "store/records.hpp"
#include "store/schema.hpp"

namespace qeb::ai {
namespace {

using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time cannot make a duration negative. The cast
// cuts off fractions: 1.9 ms gives 1, and a step shorter than a millisecond gives 0.
std::int64_t elapsed_ms(Clock::time_point since) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count();
}

// Writes only the value, so the caller must have written the key just before. An absent text
// becomes null, while an empty one stays "".
void opt_text(JsonWriter& w, const std::optional<std::string>& s) {
    if (s) w.string(*s); else w.null();
}

// An absent value and one that holds JSON null look the same in the output.
void opt_value(JsonWriter& w, const std::optional<nlohmann::json>& v) {
    if (v) w.value(*v); else w.null();
}

// The time stamp is taken in this call, so an entry has to be built when its event happens, not
// collected for later. Entries about the whole run pass nullopt for the step id and name.
ExecutionLog entry(std::string level, std::optional<std::string> step_id, std::optional<std::string> step_name,
                   std::string message, nlohmann::json data) {
    return ExecutionLog{rfc3339_now(), std::move(level), std::move(step_id), std::move(step_name),
                        std::move(message), std::move(data)};
}

// The ids appear in both the step results and the log entries, so a reader can match one with the
// other; change them only here.
constexpr const char* kStep1Id = "audio-to-mp3";
constexpr const char* kStep1Name = "Audio to MP3 Converter";
constexpr const char* kStep2Id = "whisperx-transcription";
constexpr const char* kStep2Name = "WhisperX Transcription";

}  // namespace

// The ids must agree with those execute_recipe compares against: a recipe added only here would be
// listed but refused as unknown when run.
std::vector<Recipe> recipe_catalogue() {
    return {
        Recipe{"default-transcription", "Default Transcription Pipeline",
               "Convert audio files to MP3 and transcribe using WhisperX", "AudioLocationArray", "WordJsonArray",
               0.01, 300000},
        Recipe{"standard-transcription", "Standard Transcription Pipeline",
               "Full pipeline with 4-channel split, activity scanning, and multi-channel controls",
               "AudioLocationArray", "WordJsonArray", 0.015, 360000},
    };
}

// The catalogue is built anew for each call and the match is copied out, so the result does not
// refer to the temporary list. Ids are compared exactly, including case.
std::optional<Recipe> find_recipe(std::string_view id) {
    for (auto& r : recipe_catalogue())
        if (r.id == id) return r;
    return std::nullopt;
}

namespace {
void write_recipe(JsonWriter& w, const Recipe& r) {
    w.begin_object();
    w.key("id").string(r.id);
    w.key("name").string(r.name);
    w.key("description");
    opt_text(w, r.description);
    w.key("inputType").string(r.input_type);
    w.key("outputType").string(r.output_type);
    w.key("costEstimate");
    if (r.cost_estimate) w.f64(*r.cost_estimate); else w.null();
    w.key("executionTimeout");
    if (r.execution_timeout) w.i64(*r.execution_timeout); else w.null();
    w.end_object();
}

// This layout also ends up in the step_results column through step_results_to_json, so renaming a
// key changes what is stored as well as what a caller receives.
void write_step(JsonWriter& w, const StepExecutionResult& s) {
    w.begin_object();
    w.key("stepId").string(s.step_id);
    w.key("stepName").string(s.step_name);
    w.key("success").boolean(s.success);
    w.key("executionTime").i64(s.execution_time);
    w.key("inputType").string(s.input_type);
    w.key("outputType").string(s.output_type);
    w.key("error");
    opt_text(w, s.error);
    w.key("metadata");
    opt_value(w, s.metadata);
    w.end_object();
}

void write_log(JsonWriter& w, const ExecutionLog& l) {
    w.begin_object();
    w.key("timestamp").string(l.timestamp);
    w.key("level").string(l.level);
    w.key("stepId");
    opt_text(w, l.step_id);
    w.key("stepName");
    opt_text(w, l.step_name);
    w.key("message").string(l.message);
    w.key("data");
    opt_value(w, l.data);
    w.end_object();
}
}  // namespace

std::string to_json(const Recipe& r) {
    JsonWriter w;
    write_recipe(w, r);
    return std::move(w).take();
}

// An empty list gives "[]", not null.
std::string recipes_to_json(const std::vector<Recipe>& list) {
    JsonWriter w;
    w.begin_array();
    for (const auto& r : list) write_recipe(w, r);
    w.end_array();
    return std::move(w).take();
}

std::string to_json(const StepExecutionResult& s) {
    JsonWriter w;
    write_step(w, s);
    return std::move(w).take();
}

std::string step_results_to_json(const std::vector<StepExecutionResult>& list) {
    JsonWriter w;
    w.begin_array();
    for (const auto& s : list) write_step(w, s);
    w.end_array();
    return std::move(w).take();
}

std::string to_json(const ExecutionLog& l) {
    JsonWriter w;
    write_log(w, l);
    return std::move(w).take();
}

std::string to_json(const RecipeExecutionResult& r) {
    JsonWriter w;
    w.begin_object();
    w.key("success").boolean(r.success);
    w.key("data");
    opt_value(w, r.data);
    w.key("error");
    opt_text(w, r.error);
    w.key("executionId").string(r.execution_id);
    w.key("executionTime").i64(r.execution_time);
    // Steps and logs go through the same writer as the outer object, so they are nested values
    // rather than strings that hold JSON.
    w.key("stepResults").begin_array();
    for (const auto& s : r.step_results) write_step(w, s);
    w.end_array();
    w.key("logs").begin_array();
    for (const auto& l : r.logs) write_log(w, l);
    w.end_array();
    w.end_object();
    return std::move(w).take();
}

void read_value(const nlohmann::json& v, AudioLocation& out) {
    using rr::field;
    // Starts from a fresh record, so no field of a reused object survives when the JSON leaves it
    // out.
    out = AudioLocation{};
    rr::read_record(v, "AudioLocation",
                    {field("filePath", out.file_path), field("fileName", out.file_name),
                     field("fileSize", out.file_size), field("format", out.format), field("duration", out.duration),
                     field("checksum", out.checksum), field("metadata", out.metadata),
                     field("createdAt", out.created_at)});
}

// The shape of the input is checked when the run decodes it as a file list, so a wrong list
// becomes a failed result there rather than a refused request here.
void read_value(const nlohmann::json& v, RecipeExecutionRequest& out) {
    using rr::field;
    out = RecipeExecutionRequest{};
    rr::read_record(v, "RecipeExecutionRequest",
                    {field("recipeId", out.recipe_id), field("input", out.input, true),
                     field("executionId", out.execution_id), field("metadata", out.metadata)});
}

// Appends to logs and steps as it goes, so when it throws the caller still holds what was recorded
// up to that point. The word list is returned only after the final row update has run.
nlohmann::json execute_default_transcription_recipe(const nlohmann::json& input, std::string_view execution_id,
                                                    std::vector<ExecutionLog>& logs,
                                                    std::vector<StepExecutionResult>& steps) {
    (void)execution_id;
    // Step 1: "Audio to MP3 Converter" (simulated).
    const auto start = Clock::now();
    logs.push_back(entry("info", kStep1Id, kStep1Name, std::string("Executing step 1/2: ") + kStep1Name,
                         {{"stepId", kStep1Id}, {"stepName", kStep1Name}}));
    std::vector<AudioLocation> files;
    try {
        rr::read_value(input, files);
    } catch (const rr::ReaderError& e) {
        throw Error(std::string("Failed to parse input as AudioLocationArray: ") + e.what());
    }
    log::info("Processing " + std::to_string(files.size()) + " audio files");
    const std::string transcript_id = new_uuid_v4();
    const std::string created_at = rfc3339_now();
    // Stands before the insert, so an empty list leaves no row behind, and before front(), which
    // needs at least one element.
    if (files.empty()) throw Error("No audio files provided");
    // Only the first file supplies the row's name and duration; the others show up in the file
    // count alone.
    const AudioLocation& first = files.front();
    {
        store::Connection conn = store::open_db();
        // Must come before the insert, which needs the table. It stands outside the try, so its
        // failure keeps its own text instead of being reported as a failed insert.
        store::ensure_transcripts_table(conn);
        try {
            conn.prepare("INSERT INTO simple_transcripts (id, filename, status, created_at, duration) "
                         "VALUES (?1, ?2, 'CONVERTING_AUDIO', ?3, ?4)")
                .bind_text(1, transcript_id)
                .bind_text(2, first.file_name)
                .bind_text(3, created_at)
                .bind_f64(4, first.duration.value_or(0.0))
                .run();
        } catch (const std::exception& e) {
            throw Error(std::string("Failed to insert initial transcript row: ") + e.what());
        }
    }
    // Taken before the status update, so executionTime leaves that update out. The processingTime
    // in the step's metadata is measured after it and can be larger.
    const std::int64_t step1_ms = elapsed_ms(start);
    {
        store::Connection conn = store::open_db();
        try {
            conn.prepare("UPDATE simple_transcripts SET status = 'TRANSCRIBED' WHERE id = ?1")
                .bind_text(1, transcript_id)
                .run();
        } catch (const std::exception& e) {
            throw Error(std::string("Failed to update transcript status: ") + e.what());
        }
    }
    const auto file_count = static_cast<std::int64_t>(files.size());
    // Recorded only once the status update has succeeded. If that update throws, the log shows
    // step 1 as started but the step list stays empty.
    steps.push_back(StepExecutionResult{kStep1Id, kStep1Name, true, step1_ms, "AudioLocationArray", "AudioLocation",
                                        std::nullopt,
                                        nlohmann::json{{"inputFileCount", file_count},
                                                       {"processingTime", elapsed_ms(start)}}});
    logs.push_back(entry("info", kStep1Id, kStep1Name, std::string("Step completed successfully: ") + kStep1Name,
                         {{"executionTime", step1_ms}, {"inputFileCount", file_count}, {"stepId", kStep1Id}}));

    // Step 2: "WhisperX Transcription" (simulated).
    const auto step2_start = Clock::now();
    logs.push_back(entry("info", kStep2Id, kStep2Name, std::string("Executing step 2/2: ") + kStep2Name,
                         {{"stepId", kStep2Id}, {"stepName", kStep2Name}}));
    log::info("Starting transcription for: " + first.file_name);
    // The speakerCount of 1 and wordCount of 2 below are written by hand to fit these two entries,
    // in the step's metadata and again in the log; change them together.
    std::vector<store::WordJson> words = {
        {0.0, 0.5, "Hello", "SPK_0", 0.95, "", false, false, "whisperx"},
        {0.5, 1.0, "world", "SPK_0", 0.92, ".", false, false, "whisperx"},
    };
    const std::int64_t step2_ms = elapsed_ms(step2_start);
    steps.push_back(StepExecutionResult{
        kStep2Id, kStep2Name, true, step2_ms, "AudioLocation", "WordJsonArray", std::nullopt,
        nlohmann::json{{"processingTime", elapsed_ms(step2_start)}, {"speakerCount", 1}, {"wordCount", 2}}});
    logs.push_back(entry("info", kStep2Id, kStep2Name, std::string("Step completed successfully: ") + kStep2Name,
                         {{"executionTime", step2_ms}, {"speakerCount", 1}, {"stepId", kStep2Id}, {"wordCount", 2}}));

    // Finalisation.
    {
        store::Connection conn = store::open_db();
        std::string full_text;
        for (const auto& w : words) {
            // The space goes before each word but the first, giving "Hello world". The "." held in
            // the second entry is not part of this text.
            if (!full_text.empty()) full_text += ' ';
            full_text += w.word;
        }
        const std::string raw_json = store::words_to_json_text(words);
        // Serialised after step 2 was appended, so the column holds both steps.
        const std::string step_results = step_results_to_json(steps);
        const std::string completed_at = rfc3339_now();
        try {
            // Parameters are bound by number, not by place in the text: ?1 is the id in the WHERE
            // clause at the end. full_text and rendered_text receive the same string.
            conn.prepare("UPDATE simple_transcripts SET status = 'COMPLETED', completed_at = ?2, full_text = ?3, "
                         "raw_json = ?4, rendered_text = ?5, step_results = ?6 WHERE id = ?1")
                .bind_text(1, transcript_id)
                .bind_text(2, completed_at)
                .bind_text(3, full_text)
                .bind_text(4, raw_json)
                .bind_text(5, full_text)
                .bind_text(6, step_results)
                .run();
        } catch (const std::exception& e) {
            throw Error(std::string("Failed to finalise transcript row: ") + e.what());
        }
    }
    return store::words_to_json_value(words);
}

// An unknown recipe id throws. A failure inside the run does not: it comes back as a result with
// the error text, the log and the steps finished so far, so callers have to look at success as
// well.
RecipeExecutionResult execute_recipe(const RecipeExecutionRequest& request) {
    log::info("Executing recipe: " + request.recipe_id);
    RecipeExecutionResult result;
    // An id given by the caller is kept as it is, even an empty one. A generated id has the form
    // exec_<seconds>_<uuid>; the UUID keeps two runs started in the same second apart.
    result.execution_id = request.execution_id
                              ? *request.execution_id
                              : "exec_" + std::to_string(unix_seconds()) + "_" + new_uuid_v4();
    const auto start = Clock::now();
    const bool is_default = request.recipe_id == "default-transcription";
    const bool is_standard = request.recipe_id == "standard-transcription";
    if (!is_default && !is_standard) {
        log::error("Unknown recipe: " + request.recipe_id);
        throw Error("Unknown recipe: " + request.recipe_id);
    }
    result.logs.push_back(entry("info", std::nullopt, std::nullopt, "Starting recipe execution: " + request.recipe_id,
                                {{"executionId", result.execution_id}, {"recipeId", request.recipe_id}}));
    // Whether words holds a value decides the outcome, not whether failure is empty, so an
    // exception with an empty message still counts as a failure.
    std::optional<nlohmann::json> words;
    std::string failure;
    try {
        words = execute_default_transcription_recipe(request.input, result.execution_id, result.logs,
                                                     result.step_results);
    } catch (const std::exception& e) {
        failure = e.what();
    }
    // Measured after the try, so a failed run reports its duration too.
    result.execution_time = elapsed_ms(start);
    // Both recipes run the same steps; the choice affects only the wording of the closing log
    // entry.
    const std::string prefix = is_standard ? "Standard recipe execution " : "Recipe execution ";
    if (words) {
        // totalSteps is the number of steps recorded, which is 2 after a complete run.
        result.logs.push_back(entry("info", std::nullopt, std::nullopt, prefix + "completed successfully",
                                    {{"executionTime", result.execution_time},
                                     {"totalSteps", static_cast<std::int64_t>(result.step_results.size())}}));
        result.success = true;
        result.data = std::move(words);
    } else {
        result.logs.push_back(entry("error", std::nullopt, std::nullopt, prefix + "failed: " + failure,
                                    {{"error", failure}, {"executionTime", result.execution_time}}));
        result.error = failure;
    }
    return result;
}

}  // namespace qeb::ai
