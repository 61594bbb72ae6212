#pragma once
// The native recipe catalogue, the records of a recipe run, and the simulated two-step run that
// `execute_recipe` performs for both catalogue ids (no audio work, no AI service).

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::ai {

struct Recipe {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string input_type;
    std::string output_type;
    std::optional<double> cost_estimate;
    std::optional<std::int64_t> execution_timeout;
};

// The two built-in entries, "default-transcription" first.
std::vector<Recipe> recipe_catalogue();
// Byte-exact lookup; none for any other id.
std::optional<Recipe> find_recipe(std::string_view id);

// Writers: every key, declared order, null for absent values.
std::string to_json(const Recipe& r);
std::string recipes_to_json(const std::vector<Recipe>& list);

struct AudioLocation {
    std::string file_path;
    std::string file_name;
    std::int64_t file_size = 0;
    std::string format;
    std::optional<double> duration;
    std::optional<std::string> checksum;
    std::optional<nlohmann::json> metadata;
    std::string created_at;
};

struct RecipeExecutionRequest {
    std::string recipe_id;
    nlohmann::json input;  // required; null allowed
    std::optional<std::string> execution_id;
    std::optional<nlohmann::json> metadata;
};

// Readers with the fixed failure texts ("missing field `createdAt`", "invalid length 7, expected
// struct AudioLocation with 8 elements", ...); they throw rr::ReaderError.
void read_value(const nlohmann::json& v, AudioLocation& out);
void read_value(const nlohmann::json& v, RecipeExecutionRequest& out);

struct StepExecutionResult {
    std::string step_id;
    std::string step_name;
    bool success = false;
    std::int64_t execution_time = 0;
    std::string input_type;
    std::string output_type;
    std::optional<std::string> error;
    std::optional<nlohmann::json> metadata;  // written with keys in byte order
};

struct ExecutionLog {
    std::string timestamp;
    std::string level;  // "info" or "error"
    std::optional<std::string> step_id;
    std::optional<std::string> step_name;
    std::string message;
    std::optional<nlohmann::json> data;  // written with keys in byte order
};

struct RecipeExecutionResult {
    bool success = false;
    std::optional<nlohmann::json> data;
    std::optional<std::string> error;
    std::string execution_id;
    std::int64_t execution_time = 0;
    std::vector<StepExecutionResult> step_results;
    std::vector<ExecutionLog> logs;
};

std::string to_json(const StepExecutionResult& s);
std::string step_results_to_json(const std::vector<StepExecutionResult>& list);
std::string to_json(const ExecutionLog& l);
std::string to_json(const RecipeExecutionResult& r);

// The simulated run: records one transcript in the store (found from the working directory),
// moves it to "COMPLETED" with two fixed words, and appends its logs and step results. Returns
// the words, or throws qeb::Error with the failure text; whatever was appended stays.
nlohmann::json execute_default_transcription_recipe(const nlohmann::json& input, std::string_view execution_id,
                                                    std::vector<ExecutionLog>& logs,
                                                    std::vector<StepExecutionResult>& steps);

// Runs a catalogue recipe and reports it (also a failed run). Throws Error("Unknown recipe: {}")
// for any other id.
RecipeExecutionResult execute_recipe(const RecipeExecutionRequest& request);

}  // namespace qeb::ai
