// The cloud service's replies as the client reads them: the keyed answers (status, manifest,
// push) judged and read into the value handed to the page, and the device link's and poll's
// records, after the HTTP layer's scrub. Input: one byte choosing the status, then the body.
// Besides crashes and sanitizer reports it checks that the key never survives, in any spelling,
// into a value handed to the page or a failure text, and that a failure text stays short.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "ai/http.hpp"
#include "core/redact.hpp"
#include "sync/account.hpp"
#include "sync/link.hpp"
#include "sync/request.hpp"

namespace {

const std::string kKey = "kv_FuzzCloudKey_0123456789abcdefXYZ";
constexpr long kStatuses[] = {200, 201, 204, 400, 401, 403, 404, 409, 500, 502};
constexpr std::size_t kMaxFailureBytes = 4096;

[[noreturn]] void fault(const char* what, std::string_view detail) {
    std::fprintf(stderr, "fuzz_cloud_reply: %s: %.*s\n", what,
                 static_cast<int>(std::min<std::size_t>(detail.size(), 2000)), detail.data());
    std::abort();
}

void check_clean(std::string_view text, const char* where) {
    static const qeb::Redactor key({kKey});
    if (text.find(kKey) != std::string_view::npos || key.text(text) != text) fault(where, text);
}

void check_failure(const std::exception& e, bool keyed) {
    const std::string_view text = e.what();
    if (keyed) check_clean(text, "failure text");
    if (text.size() > kMaxFailureBytes) fault("failure text too long", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::optional<std::string> key = kKey;
    qeb::http::Request request;
    request.headers.push_back({"Authorization", "Bearer " + kKey});
    qeb::http::Response r;
    r.status = kStatuses[data[0] % std::size(kStatuses)];
    r.body.assign(reinterpret_cast<const char*>(data + 1), size - 1);
    qeb::http::scrub(r, qeb::Redactor(qeb::http::request_secrets(request)));
    const qeb::sync::CloudAnswer answer{r.status, r.body, std::nullopt};

    try {
        const std::string body = qeb::sync::judge_answer(answer, qeb::sync::Keyed::Yes, key);
        check_clean(qeb::sync::parse_reply_value(body, key).dump(), "value handed to the page");
    } catch (const qeb::Error& e) {
        check_failure(e, true);
    }
    // The link and its poll carry no key; their readers still must not fail in any other way.
    try {
        const std::string body = qeb::sync::judge_answer(answer, qeb::sync::Keyed::No, std::nullopt);
        try {
            (void)qeb::sync::to_json(qeb::sync::read_link_response(body));
        } catch (const qeb::Error& e) {
            check_failure(e, false);
        }
        (void)qeb::sync::to_json(qeb::sync::read_poll_response(body));
    } catch (const qeb::Error& e) {
        check_failure(e, false);
    }
    return 0;
}
