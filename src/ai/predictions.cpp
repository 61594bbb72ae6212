/*
 * Builds the request that starts a transcription prediction, sends it or a later lookup, and turns
 * the reply into a ReplicatePrediction. Creating and fetching differ in how they choose the token
 * and the address, then share read_prediction_reply, which checks the status, decodes the body and
 * adds the request id. parse_reply_json redacts the parsed values before a field is read from
 * them. Inner functions throw bare descriptions, and the layer that catches them puts its own
 * prefix in front.
 */
#include "ai/predictions.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/record_reader.hpp"
#include "core/utf8.hpp"

namespace qeb::ai {

nlohmann::json parse_reply_json(std::string_view body, const Redactor& secrets) {
    nlohmann::json v;
    try {
        // Replies are read as records: a repeated key is refused, never silently resolved.
        v = parse_json(body, JsonDuplicates::Refuse);
    } catch (const Error& e) {
        // Callers add their own prefix; without this cut a message would read "Invalid JSON:
        // invalid JSON: ...".
        constexpr std::string_view prefix = "invalid JSON: ";
        std::string_view msg = e.what();
        if (msg.starts_with(prefix)) msg.remove_prefix(prefix.size());
        // The parser's description can quote the reply.
        throw Error(secrets.text(text_excerpt(msg, kDescriptionChars)));
    }
    secrets.json(v);
    return v;
}

std::string to_json(const ReplicatePrediction& p) {
    auto opt = [](JsonWriter& w, const std::optional<std::string>& s) {
        if (s) w.string(*s); else w.null();
    };
    JsonWriter w;
    w.begin_object();
    w.key("id").string(p.id);
    w.key("status").string(p.status);
    // output, metrics and usage are JSON text already and go in raw, so they stay values instead
    // of becoming quoted strings.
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

ReplicatePrediction decode_prediction(std::string_view body, const Redactor& secrets) {
    const nlohmann::json v = parse_reply_json(body, secrets);
    ReplicatePrediction p;
    // Default-constructed values are JSON null, so keys the reply leaves out become the text
    // "null" when serialised below.
    nlohmann::json output, metrics, usage;
    try {
        if (!v.is_object()) rr::fail_type(v, "struct ReplicatePrediction");
        rr::read_record(v, "ReplicatePrediction",
                        {rr::field("id", p.id), rr::field("status", p.status), rr::field("output", output, false),
                         rr::field("error", p.error), rr::field("metrics", metrics, false),
                         rr::field("usage", usage, false), rr::field("created_at", p.created_at),
                         rr::field("started_at", p.started_at), rr::field("completed_at", p.completed_at)});
    } catch (const Error& e) {
        // A description quotes values of the reply (already redacted above).
        throw Error(text_excerpt(e.what(), kDescriptionChars));
    }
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
    // Without a webhook URL neither key is sent. The library's object type sorts its keys, so
    // adding these two last still gives input, version, webhook, webhook_events_filter.
    if (args.webhook_url) {
        body["webhook"] = *args.webhook_url;
        body["webhook_events_filter"] = nlohmann::json::array({"completed"});
    }
    return write_json(body);
}

ReplicatePrediction read_prediction_reply(const http::Response& r, const Redactor& secrets,
                                          std::string_view failure_prefix) {
    // The status comes first because the body of a failed reply need not be JSON. The excerpt has
    // not been through parse_reply_json, so the whole message is redacted here.
    if (!r.ok()) throw Error(secrets.text(std::string(failure_prefix) + status_and_body(r, " - ")));
    if (r.body_error) throw Error("Invalid JSON: error decoding response body: " + *r.body_error);
    ReplicatePrediction p;
    try {
        p = decode_prediction(r.body, secrets);
    } catch (const Error& e) {
        throw Error(std::string("Invalid JSON: ") + e.what());
    }
    // decode_prediction does not fill request_id: it comes from the response rather than the
    // decoded record, and so needs its own redaction.
    if (auto id = request_id_of(r)) p.request_id = secrets.text(*id);
    return p;
}

ReplicatePrediction create_replicate_prediction(const ServiceContext& ctx, const CreatePredictionArgs& args) {
    // The settings are read even when both tokens came as arguments: a store failure fails the call.
    const ServiceTokens stored = ctx.settings();
    std::string token;
    // A token given as an argument wins over the stored one, and an empty argument means none was
    // given. Having neither ends the call before a request is made.
    if (!args.api_token.empty()) {
        token = args.api_token;
    } else if (stored.replicate_token) {
        token = *stored.replicate_token;
    } else {
        throw Error("Replicate token not configured");
    }
    // Unlike the API token this one may be missing; the request body then carries an empty string.
    const std::string hf = !args.hf_token.empty() ? args.hf_token : stored.hf_token.value_or("");
    // The chosen tokens are added because one that came as an argument need not be among the
    // stored ones.
    const Redactor redactor = reply_redactor(stored, {token, hf});
    // The address is the one an upload reply gave.
    log::info("Creating Replicate prediction for: " + redactor.text(args.audio_url));
    http::Response r;
    std::vector<std::string> secrets = configured_secrets(stored);
    // This token travels inside the body. The HTTP client finds only authorisation headers by
    // itself, so other credentials have to be listed.
    secrets.push_back(hf);
    try {
        r = service_request(ctx, "POST", "/v1/predictions", token, prediction_request_body(args, hf), {}, secrets);
    } catch (const http::TransportError& e) {
        throw Error(std::string("HTTP error: ") + e.what());
    }
    return read_prediction_reply(r, redactor, "Replicate API error: ");
}

ReplicatePrediction get_replicate_prediction(const ServiceContext& ctx, std::string_view prediction_id) {
    const ServiceTokens stored = ctx.settings();
    // The id is one a reply gave: it may echo a token.
    log::info("Getting Replicate prediction: " + reply_redactor(stored).text(prediction_id));
    // No argument can supply a token here, so a missing stored one fails before a request is made.
    if (!stored.replicate_token) throw Error("Replicate token not configured");
    http::Response r;
    try {
        r = service_request(ctx, "GET", "/v1/predictions/" + http::encode_path_segment(prediction_id),
                            *stored.replicate_token, std::nullopt, {}, configured_secrets(stored));
    } catch (const http::TransportError& e) {
        throw Error(std::string("HTTP error: ") + e.what());
    }
    return read_prediction_reply(r, reply_redactor(stored), "Prediction fetch failed: ");
}

}  // namespace qeb::ai
