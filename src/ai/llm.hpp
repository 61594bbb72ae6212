#pragma once
// Language-model runs: create a prediction of a hosted model, poll it once a second for up to
// five minutes, join its output into one text.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "ai/service.hpp"

namespace qeb::ai {

inline constexpr std::string_view kDefaultLlmModel = "meta/meta-llama-3-70b-instruct";
inline constexpr std::chrono::milliseconds kLlmPollInterval{1000};
inline constexpr std::chrono::seconds kLlmTimeLimit{300};

struct RunReplicateLlmResult {
    std::string text;
    std::string prediction_id;
    std::string metrics = "null";  // serialised JSON
    std::string usage = "null";    // serialised JSON
    std::optional<std::string> prediction_status;
    std::optional<std::string> prediction_created_at;
    std::optional<std::string> prediction_started_at;
    std::optional<std::string> prediction_completed_at;
    std::optional<std::string> prediction_error;
    std::optional<std::string> request_id;
    std::string model;
};

// All eleven keys in declared order, null for absent values.
std::string to_json(const RunReplicateLlmResult& r);

// The request body: {"input":{"max_tokens":16384,"prompt":…,"system_prompt":…,"temperature":0.1,"top_p":0.9}}.
std::string llm_request_body(std::string_view system_prompt, std::string_view user_text);

// The model's path under /v1/models: "owner/name" with each part encoded. Only names made of
// letters, digits, ".", "_" and "-" (not starting with a punctuation mark) are accepted, so a
// caller-given model cannot steer the token-bearing request to another path of the API.
// Throws Error("Invalid model: {}").
std::string model_path(std::string_view model);

// One poll reply of a run: false while the prediction is still running (or the status is not a
// success); true for a finished one, with the joined output and the reply's fields in `result`.
// Throws Error for a failed or cancelled run and an unreadable reply. Every text taken from the
// reply, the joined output included, has `secrets` removed.
bool read_llm_poll_reply(const http::Response& r, const Redactor& secrets, RunReplicateLlmResult& result);

// Throws qeb::Error with the user-facing texts ("Replicate token not configured. Add one in
// Settings → API Tokens.", "HTTP error creating prediction: {}", ..., "LLM prediction timed out
// after 5 minutes"). Waits through ctx.sleep and measures time with ctx.now.
RunReplicateLlmResult run_replicate_llm(const ServiceContext& ctx, std::string_view system_prompt,
                                        std::string_view user_text, const std::optional<std::string>& model_version);

}  // namespace qeb::ai
