#include "ai/predictions.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/record_reader.hpp"

namespace qeb::ai {

nlohmann::json parse_reply_json(std::string_view body) {
    try {
        // Replies are read as records: a repeated key is refused, never silently resolved.
        return parse_json(body, JsonDuplicates::Refuse);
    } catch (const Error& e) {
        constexpr std::string_view prefix = "invalid JSON: ";
        std::string_view msg = e.what();
        if (msg.starts_with(prefix)) msg.remove_prefix(prefix.size());
        throw Error(std::string(msg));
    }
}

std::string to_json(const ReplicatePrediction& p) {
    auto opt = [](JsonWriter& w, const std::optional<std::string>& s) {
        if (s) w.string(*s); else w.null();
    };
    JsonWriter w;
    w.begin_object();
    w.key("id").string(p.id);
    w.key("status").string(p.status);
    w.key("output").raw(p.output);
    w.key("error");
    opt(w, p.error);
    w.key("metrics").raw(p.metrics);
    w.key("usage").raw(p.usage);
    w.key("createdAt");
    opt(w, p.created_at);
    w.key("startedAt");
    opt(w, p.started_at);
    w.key("completedAt");
    opt(w, p.completed_at);
    w.key("requestId");
    opt(w, p.request_id);
    w.end_object();
    return std::move(w).take();
}

ReplicatePrediction decode_prediction(std::string_view body) {
    const nlohmann::json v = parse_reply_json(body);
    if (!v.is_object()) rr::fail_type(v, "struct ReplicatePrediction");
    ReplicatePrediction p;
    nlohmann::json output, metrics, usage;
    rr::read_record(v, "ReplicatePrediction",
                    {rr::field("id", p.id), rr::field("status", p.status), rr::field("output", output, false),
                     rr::field("error", p.error), rr::field("metrics", metrics, false),
                     rr::field("usage", usage, false), rr::field("created_at", p.created_at),
                     rr::field("started_at", p.started_at), rr::field("completed_at", p.completed_at)});
    p.output = write_json(output);
    p.metrics = write_json(metrics);
    p.usage = write_json(usage);
    return p;
}

std::string prediction_request_body(const CreatePredictionArgs& args, std::string_view hf_token) {
    nlohmann::json input = {
        {"align_output", true},
        {"audio_file", args.audio_url},
        {"batch_size", 2},
        {"debug", false},
        {"diarization", true},
        {"huggingface_access_token", hf_token},
        {"initial_prompt", args.prompt},
        {"language", "en"},
        {"language_detection_max_tries", 5},
        {"language_detection_min_prob", 0},
        {"temperature", 0},
        {"vad_offset", 0.363},
        {"vad_onset", 0.5},
    };
    nlohmann::json body = {{"input", std::move(input)}, {"version", args.model_version}};
    if (args.webhook_url) {
        body["webhook"] = *args.webhook_url;
        body["webhook_events_filter"] = nlohmann::json::array({"completed"});
    }
    return write_json(body);
}

namespace {

ReplicatePrediction decode_or_fail(const http::Response& r) {
    if (r.body_error) throw Error("Invalid JSON: error decoding response body: " + *r.body_error);
    ReplicatePrediction p;
    try {
        p = decode_prediction(r.body);
    } catch (const Error& e) {
        throw Error(std::string("Invalid JSON: ") + e.what());
    }
    p.request_id = request_id_of(r);
    return p;
}

}  // namespace

ReplicatePrediction create_replicate_prediction(const ServiceContext& ctx, const CreatePredictionArgs& args) {
    // The settings are read even when both tokens came as arguments: a store failure fails the call.
    const ServiceTokens stored = ctx.settings();
    std::string token;
    if (!args.api_token.empty()) {
        token = args.api_token;
    } else if (stored.replicate_token) {
        token = *stored.replicate_token;
    } else {
        throw Error("Replicate token not configured");
    }
    const std::string hf = !args.hf_token.empty() ? args.hf_token : stored.hf_token.value_or("");
    log::info("Creating Replicate prediction for: " + args.audio_url);
    http::Response r;
    try {
        std::vector<std::string> secrets = configured_secrets(stored);
        secrets.push_back(hf);
        r = service_request(ctx, "POST", "/v1/predictions", token, prediction_request_body(args, hf), {},
                            std::move(secrets));
    } catch (const http::TransportError& e) {
        throw Error(std::string("HTTP error: ") + e.what());
    }
    if (!r.ok()) throw Error("Replicate API error: " + status_and_body(r, " - "));
    return decode_or_fail(r);
}

ReplicatePrediction get_replicate_prediction(const ServiceContext& ctx, std::string_view prediction_id) {
    log::info("Getting Replicate prediction: " + std::string(prediction_id));
    const ServiceTokens stored = ctx.settings();
    if (!stored.replicate_token) throw Error("Replicate token not configured");
    http::Response r;
    try {
        r = service_request(ctx, "GET", "/v1/predictions/" + http::encode_path_segment(prediction_id),
                            *stored.replicate_token, std::nullopt, {}, configured_secrets(stored));
    } catch (const http::TransportError& e) {
        throw Error(std::string("HTTP error: ") + e.what());
    }
    if (!r.ok()) throw Error("Prediction fetch failed: " + status_and_body(r, " - "));
    return decode_or_fail(r);
}

}  // namespace qeb::ai
