// The AI service's replies as the client reads them: a prediction (create and get) and a
// language-model poll, after the HTTP layer's scrub. Input: one byte choosing the
// status, then the body. Besides crashes and sanitizer reports it checks that the request's token
// and the other configured one never survive, in any spelling, into a field handed to the page
// or a failure text, and that a failure text stays short whatever the body.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ai/http.hpp"
#include "ai/llm.hpp"
#include "ai/predictions.hpp"
#include "core/redact.hpp"

namespace {

constexpr std::string_view kToken = "r8_FuzzToken0123456789abcdefABCDEF01";
constexpr std::string_view kHfToken = "hf_FuzzHfToken9876543210zyxw";
constexpr long kStatuses[] = {200, 201, 202, 400, 401, 404, 422, 429, 500, 503};
// A failure text is a prefix, a status line and excerpts of a few hundred characters.
constexpr std::size_t kMaxFailureBytes = 4096;

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz_ai_reply: %s: %.*s\n", what, static_cast<int>(std::min<std::size_t>(detail.size(), 2000)),
                 detail.data());
    std::abort();
}

const qeb::Redactor& secrets() {
    static const qeb::Redactor r({std::string(kToken), std::string(kHfToken)});
    return r;
}

// Nothing of either token, plain or escaped, is left in `text`.
void check_clean(std::string_view text, const char* where) {
    if (text.find(kToken) != std::string_view::npos || text.find(kHfToken) != std::string_view::npos ||
        secrets().text(text) != text) {
        fault(where, text);
    }
}

void check_failure(const std::exception& e, const char* where) {
    const std::string_view text = e.what();
    check_clean(text, where);
    if (text.size() > kMaxFailureBytes) fault("failure text too long", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    qeb::http::Request request;
    request.headers.push_back({"Authorization", "Token " + std::string(kToken)});
    request.secrets = {std::string(kHfToken)};
    qeb::http::Response r;
    r.status = kStatuses[data[0] % std::size(kStatuses)];
    r.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    r.headers.push_back({"x-request-id", r.body.substr(0, 64)});
    qeb::http::scrub(r, qeb::Redactor(qeb::http::request_secrets(request)));
    check_clean(r.body, "scrubbed body");

    try {
        const qeb::ai::ReplicatePrediction p = qeb::ai::read_prediction_reply(r, secrets(), "Replicate API error: ");
        check_clean(qeb::ai::to_json(p), "prediction handed to the page");
    } catch (const qeb::Error& e) {
        check_failure(e, "prediction failure text");
    }
    try {
        qeb::ai::RunReplicateLlmResult result;
        if (qeb::ai::read_llm_poll_reply(r, secrets(), result)) check_clean(qeb::ai::to_json(result), "model run handed to the page");
    } catch (const qeb::Error& e) {
        check_failure(e, "model run failure text");
    }
    return 0;
}
