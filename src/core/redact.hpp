#pragma once
// Keeping credentials out of what a remote service sends back. A service (or a proxy) may echo
// the token of a request: in plain, inside a JSON string in any escaping ("\u0072\u0038_...",
// "\/"), or in a reply field that the back end hands on. Every text that came from a reply goes
// through one Redactor before it leaves the back end (error texts, reply fields for the page,
// log lines), so the credential never reaches the screen, a log or the database.
//
// The match works on decoded text: at each place the text is read both as it is and with JSON
// string escapes and URL percent-escapes decoded, so an occurrence is found whatever mix of plain
// and escaped characters spells it. A secret is matched whole; pieces of one spread over separate texts are not (a
// piece is not the credential, and hunting for pieces would blot out ordinary words).

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace qeb {

inline constexpr std::string_view kRedacted = "[redacted]";
// Shorter values are not searched for: they would blot out ordinary words of a reply.
inline constexpr std::size_t kMinRedactedChars = 6;

class Redactor {
public:
    Redactor() = default;
    // Secrets shorter than kMinRedactedChars are ignored; longer ones are tried first, so one that
    // contains another is replaced whole.
    explicit Redactor(std::vector<std::string> secrets);

    bool empty() const { return secrets_.empty(); }

    // `text` with every occurrence of a secret, plain, JSON-escaped or percent-escaped, replaced
    // by kRedacted.
    std::string text(std::string_view text) const;
    // Every string of a parsed reply, object keys included, redacted in place.
    void json(nlohmann::json& value) const;

private:
    // Length of the occurrence of `secret` spelled at text[at], or 0.
    static std::size_t match(std::string_view text, std::size_t at, std::string_view secret);

    std::vector<std::string> secrets_;
    bool first_byte_[256] = {};
};

// One-off form of Redactor(secrets).text(text).
std::string redact(std::string_view text, const std::vector<std::string>& secrets);

}  // namespace qeb
