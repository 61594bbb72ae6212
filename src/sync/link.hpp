#pragma once
// Linking the desktop to an account: ask for a link code, show the service's device page, and
// ask about the link's state until the service hands over the key (the page stores it).

#include <optional>
#include <string>
#include <string_view>

namespace qeb::sync {

struct KavriLinkResponse {
    std::string code;
    std::string poll_url;
    std::string expires_at;
};

struct KavriPollResponse {
    std::string status;
    std::optional<std::string> api_key;
};

// Strict readers of the service's answers (an object with exactly-typed members, unknown ones
// ignored, none twice; or an array of the values in order). Throw Error("Parse error: ...").
KavriLinkResponse read_link_response(std::string_view json_text);
KavriPollResponse read_poll_response(std::string_view json_text);

// {"code","pollUrl","expiresAt"} and {"status","apiKey"} in that order.
std::string to_json(const KavriLinkResponse& r);
std::string to_json(const KavriPollResponse& r);

// POST {base}/api/auth/desktop/link, then the normalised poll URL (the standard one when the
// reply's is on another host than the endpoint's) and the device page opened in the browser (a
// browser that cannot be opened only writes a warning to the log).
KavriLinkResponse kavri_link_device(const std::optional<std::string>& device_name);

// GET of the poll URL as given when it is on the endpoint's own host (scheme, host and port);
// any other address fails with "Network error: ..." and nothing is sent. A poll never overlaps another: a call made while one is under
// way waits for it, and when it asks about the same URL it gets that poll's answer instead of
// sending a second request.
KavriPollResponse kavri_poll_link(const std::string& poll_url);

}  // namespace qeb::sync
