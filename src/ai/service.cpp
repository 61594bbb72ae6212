/*
 * Sends single authorised requests to the AI service and prepares reply text for callers.
 * service_request resolves the base address, adds the token, derives a time limit from the payload
 * and passes the result to http::send. The remaining helpers collect the credentials to be
 * redacted from reply texts and turn a response into an identifier or a short description for
 * messages.
 */
#include "ai/service.hpp"

#include <cstdlib>

#include "core/paths.hpp"

namespace qeb::ai {

std::string service_base_url() {
    const char* env = std::getenv(kBaseUrlEnv);
    if (env == nullptr || *env == '\0') return std::string(kDefaultBaseUrl);
    return http::checked_base_url(env, kBaseUrlEnv);
}

http::Response service_request(const ServiceContext& ctx, std::string_view method, std::string_view path,
                               std::string_view token, const std::optional<std::string>& json_body,
                               std::vector<http::FormPart> form, std::vector<std::string> secrets) {
    std::string base;
    try {
        base = ctx.base_url ? ctx.base_url() : service_base_url();
    } catch (const http::TransportError&) {
        throw;
    } catch (const std::exception& e) {
        // Callers that catch TransportError then also receive a refused address or a failing
        // address source, with its text kept.
        throw http::TransportError(e.what());
    }
    http::Request req;
    req.method = std::string(method);
    req.url = base + std::string(path);
    req.headers.push_back({"Authorization", "Token " + std::string(token)});
    if (json_body) {
        req.headers.push_back({"Content-Type", "application/json"});
        req.body = *json_body;
    }
    std::uint64_t upload_bytes = 0;
    // Must run before the form is moved into the request. A part with a descriptor counts its
    // declared size, any other its in-memory bytes. Whole-second division applies: 26,214,400
    // bytes add 100 seconds to the base 600, while under 262,144 bytes add none.
    for (const auto& part : form) upload_bytes += part.fd >= 0 ? part.size : part.data.size();
    req.timeout = form.empty() ? std::chrono::duration_cast<std::chrono::milliseconds>(kJsonRequestTimeout)
                               : std::chrono::duration_cast<std::chrono::milliseconds>(
                                     kUploadBaseTimeout + std::chrono::seconds(upload_bytes / kUploadBytesPerSecond));
    req.form = std::move(form);
    req.secrets = std::move(secrets);
    return http::send(req);
}

std::vector<std::string> configured_secrets(const ServiceTokens& tokens) {
    std::vector<std::string> out;
    if (tokens.replicate_token) out.push_back(*tokens.replicate_token);
    if (tokens.hf_token) out.push_back(*tokens.hf_token);
    return out;
}

Redactor reply_redactor(const ServiceTokens& stored, std::vector<std::string> also) {
    std::vector<std::string> all = configured_secrets(stored);
    for (auto& s : also) all.push_back(std::move(s));
    return Redactor(std::move(all));
}

std::optional<std::string> request_id_of(const http::Response& r) {
    auto id = r.header("x-request-id");
    if (id && http::is_visible_ascii_or_tab(*id)) return id;
    return std::nullopt;
}

std::string status_and_body(const http::Response& r, std::string_view separator) {
    std::string s = http::status_text(r.status);
    s += separator;
    // After a body error the text still ends with the separator.
    if (!r.body_error) s += http::body_excerpt(r.body);
    return s;
}

}  // namespace qeb::ai
