/*
 * Fetches a JSON document from the cloud service with the stored key and hands it on as a parsed
 * value. Both public calls differ only in their path: the key is looked up, the request sent, the
 * answer judged, and its body parsed with the key taken out of the texts.
 */
#include "sync/account.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/redact.hpp"
#include "sync/endpoint.hpp"
#include "sync/request.hpp"

namespace qeb::sync {
namespace {

nlohmann::json keyed_get(store::SecretStore& secrets, std::string_view path) {
    const std::optional<std::string> key = kavri_get_api_key(secrets);
    // Without a stored key nothing is sent: the caller gets the kNotConnected error.
    if (!key) throw Error(std::string(kNotConnected));
    CloudRequest req;
    req.url = kavri_base() + std::string(path);
    req.key = key;
    const CloudAnswer answer = send_cloud_request(req);
    return parse_reply_value(judge_answer(answer, Keyed::Yes, key), key);
}

}  // namespace

nlohmann::json parse_reply_value(std::string_view body, const std::optional<std::string>& key) {
    nlohmann::json v;
    try {
        JsonPull p(body);
        v = p.read_value();
        p.finish();
    } catch (const Error& e) {
        fail_parse(e.what(), key);
    }
    // The value goes to the page as it is: the key must not be in any of its texts.
    if (key) Redactor({*key}).json(v);
    return v;
}

nlohmann::json kavri_get_status(store::SecretStore& secrets) { return keyed_get(secrets, "/api/v1/status"); }

nlohmann::json kavri_run_initial_sync(store::SecretStore& secrets) {
    return keyed_get(secrets, "/api/v1/sync/manifest");
}

}  // namespace qeb::sync
