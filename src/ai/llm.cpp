/*
 * Runs one prediction of a hosted language model from start to finish: a POST creates it, then GET
 * requests poll it until it ends or the time limit passes. The id in the creation reply forms the
 * poll address, and read_llm_poll_reply decides from each reply whether to go on, finish or fail.
 * Success bodies are parsed by parse_reply_json with a Redactor built from the stored settings, so
 * the fields read from them are already redacted. A transport failure ends the run at once, while
 * an error status ends it only when it answers the creation request.
 */
#include "ai/llm.hpp"

#include <nlohmann/json.hpp>
#include <thread>

#include "ai/predictions.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/utf8.hpp"

namespace qeb::ai {
namespace {

// Advances by the length utf8_step reports, so the log lines give characters, not bytes: a
// two-byte letter counts once.
std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) i += utf8_step(s, i).len;
    return n;
}

// A reply's member as a failure text quotes it: redacted (the whole reply was) and short.
std::string quoted(const std::optional<std::string>& member, std::string_view otherwise) {
    return member ? text_excerpt(*member, kDescriptionChars) : std::string(otherwise);
}

// The first character must be a letter or digit, which refuses ".", ".." and "-x". A slash is
// never accepted, so "a/b/c" fails in model_path: it is cut at the first slash and "b/c" is
// refused here.
bool is_model_part(std::string_view part) {
    if (part.empty()) return false;
    auto alnum = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    };
    if (!alnum(part.front())) return false;
    for (char c : part)
        if (!alnum(c) && c != '.' && c != '_' && c != '-') return false;
    return true;
}

// A member that is missing, null or of another type counts as absent, so a numeric status reads
// like no status.
std::optional<std::string> text_member(const nlohmann::json& v, const char* key) {
    if (!v.is_object()) return std::nullopt;
    auto it = v.find(key);
    if (it == v.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Serialises a member of whatever type again. A missing key and an explicit null both give the
// text "null", which to_json can then write raw.
std::string json_member(const nlohmann::json& v, const char* key) {
    if (!v.is_object()) return "null";
    auto it = v.find(key);
    return it == v.end() ? std::string("null") : write_json(*it);
}

}  // namespace

std::string to_json(const RunReplicateLlmResult& r) {
    auto opt = [](JsonWriter& w, const std::optional<std::string>& s) {
        if (s) w.string(*s); else w.null();
    };
    JsonWriter w;
    w.begin_object();
    w.key("text").string(r.text);
    w.key("predictionId").string(r.prediction_id);
    // metrics and usage already hold JSON text; string() would quote and escape them a second
    // time.
    w.key("metrics").raw(r.metrics);
    w.key("usage").raw(r.usage);
    w.key("predictionStatus");
    opt(w, r.prediction_status);
    w.key("predictionCreatedAt");
    opt(w, r.prediction_created_at);
    w.key("predictionStartedAt");
    opt(w, r.prediction_started_at);
    w.key("predictionCompletedAt");
    opt(w, r.prediction_completed_at);
    w.key("predictionError");
    opt(w, r.prediction_error);
    w.key("requestId");
    opt(w, r.request_id);
    w.key("model").string(r.model);
    w.end_object();
    return std::move(w).take();
}

std::string llm_request_body(std::string_view system_prompt, std::string_view user_text) {
    // The outer braces hold one key/value pair. The library makes an object of a list whose
    // elements are all pairs starting with a string, hence the nesting.
    nlohmann::json body = {{"input",
                            {{"max_tokens", 16384},
                             {"prompt", user_text},
                             {"system_prompt", system_prompt},
                             {"temperature", 0.1},
                             {"top_p", 0.9}}}};
    return write_json(body);
}

std::string model_path(std::string_view model) {
    // A name without a slash is refused before the substr calls use the position, and "owner/"
    // fails on its empty second part. Each character is_model_part accepts is unreserved, so
    // encoding leaves an accepted name as it is.
    const auto slash = model.find('/');
    if (slash == std::string_view::npos || !is_model_part(model.substr(0, slash)) ||
        !is_model_part(model.substr(slash + 1))) {
        throw Error("Invalid model: " + std::string(model));
    }
    return http::encode_path_segment(model.substr(0, slash)) + "/" +
           http::encode_path_segment(model.substr(slash + 1));
}

bool read_llm_poll_reply(const http::Response& r, const Redactor& secrets, RunReplicateLlmResult& result) {
    // An error status is neither failure nor progress: only the time limit ends the loop.
    if (!r.ok()) return false;
    nlohmann::json v;
    try {
        // Thrown inside the try so that a body cut short gets the same "Poll JSON error: " prefix
        // as one that does not parse.
        if (r.body_error) throw Error("error decoding response body: " + *r.body_error);
        v = parse_reply_json(r.body, secrets);
    } catch (const Error& e) {
        throw Error(std::string("Poll JSON error: ") + e.what());
    }
    // A reply without a text status gives "", which counts as still running, like any word other
    // than the three tested below.
    const std::string status = text_member(v, "status").value_or("");
    if (status == "failed" || status == "canceled") {
        throw Error("LLM prediction " + status + ": " + quoted(text_member(v, "error"), "Unknown error"));
    }
    if (status != "succeeded") return false;

    // Only an object can have yielded "succeeded", so v is one here. An output that is missing,
    // null, a number or an object is refused; an empty array is accepted and gives an empty text.
    const auto out = v.find("output");
    if (out == v.end()) throw Error("Unexpected output format from LLM");
    if (out->is_string()) {
        result.text = out->get<std::string>();
    } else if (out->is_array()) {
        // Pieces are joined without a separator and elements that are not strings are skipped:
        // ["Hel", "lo", 3] gives "Hello".
        result.text.clear();
        for (const auto& e : *out)
            if (e.is_string()) result.text += e.get_ref<const std::string&>();
        // The pieces were redacted one by one; a secret spread over several of them is whole now.
        result.text = secrets.text(result.text);
    } else {
        throw Error("Unexpected output format from LLM");
    }
    result.metrics = json_member(v, "metrics");
    result.usage = json_member(v, "usage");
    result.prediction_status = text_member(v, "status");
    result.prediction_created_at = text_member(v, "created_at");
    result.prediction_started_at = text_member(v, "started_at");
    result.prediction_completed_at = text_member(v, "completed_at");
    result.prediction_error = text_member(v, "error");
    return true;
}

RunReplicateLlmResult run_replicate_llm(const ServiceContext& ctx, std::string_view system_prompt,
                                        std::string_view user_text,
                                        const std::optional<std::string>& model_version) {
    const ServiceTokens stored = ctx.settings();
    if (!stored.replicate_token) {
        throw Error("Replicate token not configured. Add one in Settings \xE2\x86\x92 API Tokens.");
    }
    // A reference into stored, which lives until the function returns, so each poll uses the token
    // read at the start.
    const std::string& token = *stored.replicate_token;
    // Only an absent version selects the default; an empty one goes on to model_path and is
    // refused there, before any request is sent.
    const std::string model = model_version ? *model_version : std::string(kDefaultLlmModel);
    const std::string path = "/v1/models/" + model_path(model) + "/predictions";

    log::info("[run_replicate_llm] Creating LLM prediction via model " + model + " (" +
              std::to_string(code_points(user_text)) + " chars of input)");
    http::Response created;
    try {
        created = service_request(ctx, "POST", path, token, llm_request_body(system_prompt, user_text), {},
                                  configured_secrets(stored));
    } catch (const http::TransportError& e) {
        throw Error(std::string("HTTP error creating prediction: ") + e.what());
    }
    const Redactor secrets = reply_redactor(stored);
    if (!created.ok()) throw Error(secrets.text("Replicate API error (" + status_and_body(created, "): ")));

    RunReplicateLlmResult result;
    result.model = model;
    if (auto request_id = request_id_of(created)) result.request_id = secrets.text(*request_id);
    nlohmann::json created_json;
    try {
        // Joins the parse failures below, so both come out as "Invalid JSON from create: ...".
        if (created.body_error) throw Error("error decoding response body: " + *created.body_error);
        created_json = parse_reply_json(created.body, secrets);
    } catch (const Error& e) {
        throw Error(std::string("Invalid JSON from create: ") + e.what());
    }
    const std::optional<std::string> id = text_member(created_json, "id");
    if (!id) throw Error("No prediction id in response");
    result.prediction_id = *id;
    log::info("[run_replicate_llm] Prediction created: " + *id);

    // The id is text from a reply, so it is encoded as one segment and a slash in it cannot change
    // the path.
    const std::string poll_path = "/v1/predictions/" + http::encode_path_segment(*id);
    // Time counts from after the creation reply. The check stands before the wait, so the last
    // poll may start after the limit: a check at 299.5 s passes, sleeps one second and polls at
    // about 300.5 s.
    const auto deadline = ctx.now() + kLlmTimeLimit;
    for (;;) {
        if (ctx.now() > deadline) throw Error("LLM prediction timed out after 5 minutes");
        if (ctx.sleep) ctx.sleep(kLlmPollInterval);
        else std::this_thread::sleep_for(kLlmPollInterval);
        http::Response r;
        try {
            r = service_request(ctx, "GET", poll_path, token, std::nullopt, {}, configured_secrets(stored));
        } catch (const http::TransportError& e) {
            throw Error(std::string("Poll HTTP error: ") + e.what());
        }
        if (read_llm_poll_reply(r, secrets, result)) break;
    }
    log::info("[run_replicate_llm] Prediction succeeded (" + std::to_string(code_points(result.text)) + " chars)");
    return result;
}

}  // namespace qeb::ai
