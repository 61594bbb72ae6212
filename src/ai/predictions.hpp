#pragma once
// Speech-recognition predictions on the AI service: start one, read one. The client never polls
// by itself; callers poll with get_replicate_prediction.

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "ai/service.hpp"

namespace qeb::ai {

// One prediction as the service reports it. `output`, `metrics` and `usage` hold serialised JSON
// passed on unchanged ("null" when absent).
struct ReplicatePrediction {
    std::string id;
    std::string status;
    std::string output = "null";
    std::optional<std::string> error;
    std::string metrics = "null";
    std::string usage = "null";
    std::optional<std::string> created_at;
    std::optional<std::string> started_at;
    std::optional<std::string> completed_at;
    std::optional<std::string> request_id;
};

// The record with camelCase keys, all ten in declared order, null for absent values.
std::string to_json(const ReplicatePrediction& p);

// Decodes a success body: an object with text `id` and `status`; `error` and the three times
// text or null; everything else ignored. Every string of the reply (those inside `output`,
// `metrics` and `usage` included) is passed through `secrets` first. Throws Error with the
// decoder's description (no prefix), itself redacted and cut to an excerpt.
ReplicatePrediction decode_prediction(std::string_view body, const Redactor& secrets = {});

// A prediction reply as create and get read it: an unsuccessful status fails with
// "{failure_prefix}{status} - {excerpt}", an unreadable success body with "Invalid JSON: ...";
// otherwise the decoded prediction with its request id. No text of the result or of a failure
// holds one of `secrets`.
ReplicatePrediction read_prediction_reply(const http::Response& r, const Redactor& secrets,
                                          std::string_view failure_prefix);

struct CreatePredictionArgs {
    std::string audio_url;
    std::optional<std::string> webhook_url;  // null or absent: no webhook
    std::string model_version;
    std::string api_token;  // empty: the stored token
    std::string hf_token;   // empty: the stored token, else ""
    std::string prompt;
};

// The exact request body (keys in byte order, compact).
std::string prediction_request_body(const CreatePredictionArgs& args, std::string_view hf_token);

// Both throw qeb::Error with the user-facing texts ("Replicate token not configured",
// "HTTP error: {}", "Replicate API error: {} - {}" / "Prediction fetch failed: {} - {}",
// "Invalid JSON: {}", or the store's text).
ReplicatePrediction create_replicate_prediction(const ServiceContext& ctx, const CreatePredictionArgs& args);
ReplicatePrediction get_replicate_prediction(const ServiceContext& ctx, std::string_view prediction_id);

// Parses a reply body as JSON and redacts every string of it; throws Error with the parser's
// description (no "invalid JSON" prefix; redacted and cut to an excerpt), for callers that add
// their own.
nlohmann::json parse_reply_json(std::string_view body, const Redactor& secrets = {});

}  // namespace qeb::ai
