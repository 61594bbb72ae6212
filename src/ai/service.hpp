#pragma once
// What every call to the AI service shares: where the service is, where the tokens come from,
// and the clock the language-model poll waits on. Each command call builds one ServiceContext
// (nothing is kept between calls); tests build their own with injected settings and a fake
// clock.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ai/http.hpp"

namespace qeb::bridge {
struct AppContext;
}

namespace qeb::ai {

// The service's public API.
inline constexpr std::string_view kDefaultBaseUrl = "https://api.replicate.com";
// Environment variable that points the client elsewhere (tests: a fake service on 127.0.0.1).
inline constexpr const char* kBaseUrlEnv = "QEB_AI_BASE_URL";

// The base URL to use now: QEB_AI_BASE_URL when set and not empty (checked: https, or http to a
// loopback address), else the real service. Throws Error for a refused override.
std::string service_base_url();

// The two tokens of the user settings. Null when not stored; an empty text is a stored value.
struct ServiceTokens {
    std::optional<std::string> replicate_token;
    std::optional<std::string> hf_token;
};

// Reads the user settings; throws qeb::Error with the store's text when they cannot be read.
using SettingsSource = std::function<ServiceTokens()>;

inline constexpr std::chrono::seconds kJsonRequestTimeout{120};
inline constexpr std::chrono::seconds kUploadBaseTimeout{600};
inline constexpr std::uint64_t kUploadBytesPerSecond = 256 * 1024;

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

struct ServiceContext {
    // Resolved at the first request, so a bad override is reported as a failed request, after
    // the token checks the commands make first.
    std::function<std::string()> base_url = service_base_url;
    SettingsSource settings;
    SteadyNow now = [] { return std::chrono::steady_clock::now(); };
    Sleeper sleep;  // empty: std::this_thread::sleep_for
};

// The settings source used by the program: the store's user settings, with the tokens from the
// secret store `app` provides. `app` must outlive the source.
SettingsSource store_settings_source(const bridge::AppContext& app);

// One authorised request to the service: "Authorization: Token {token}" and, when `json_body`
// is given, "Content-Type: application/json". Time limits: the connect time-out and stall limit
// of the HTTP layer, and an overall limit of kJsonRequestTimeout for a JSON exchange, or for an
// upload kUploadBaseTimeout plus one second per kUploadBytesPerSecond bytes of the file. `path` starts with "/" and has its variable
// segments already encoded. Throws http::TransportError when there is no reply (the token
// refused as a header value included; its text never holds the token). The reply never holds
// `token` or any of `secrets` (the other configured credentials, see configured_secrets): a
// service echoing them gets "[redacted]" in their place, so error texts quoting it are safe.
http::Response service_request(const ServiceContext& ctx, std::string_view method, std::string_view path,
                               std::string_view token, const std::optional<std::string>& json_body,
                               std::vector<http::FormPart> form = {}, std::vector<std::string> secrets = {});

// Every credential of the settings, for service_request's `secrets`.
std::vector<std::string> configured_secrets(const ServiceTokens& tokens);

// The value of "x-request-id" when every byte is visible ASCII or a tab, else none.
std::optional<std::string> request_id_of(const http::Response& r);

// "{status} {phrase}", the separator and a short excerpt of the body ("" when the body could not
// be read in full).
std::string status_and_body(const http::Response& r, std::string_view separator);

// The Redactor for every credential a call knows of (the tokens it sends and the configured ones):
// applied to each text of a decoded reply before it is handed on, logged or put in an error text.
Redactor reply_redactor(const ServiceTokens& stored, std::vector<std::string> also = {});

}  // namespace qeb::ai
