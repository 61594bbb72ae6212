/*
 * Replaces known secret strings in text and JSON with a fixed marker, also where they are spelled
 * with JSON escapes or URL percent-escapes. The constructor prepares the list and a table of
 * possible first bytes; text() scans with both and asks match() at likely positions. json()
 * applies text() to strings and object keys throughout a value. With no secrets kept, input comes
 * back unchanged.
 */
#include "core/redact.hpp"

#include <algorithm>

#include "core/utf8.hpp"

namespace qeb {
namespace {

// The four hex digits at s[at], or -1.
long hex4(std::string_view s, std::size_t at) {
    if (at + 4 > s.size()) return -1;
    long v = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int h = hex_digit_value(s[at + i]);
        if (h < 0) return -1;
        v = v * 16 + h;
    }
    return v;
}

// Decodes the JSON string escape at s[at] (a backslash) into `bytes`; returns the length of
// its spelling, or 0 when it is not one.
std::size_t decode_escape(std::string_view s, std::size_t at, std::string& bytes) {
    // The caller reuses one string across calls, so the previous result has to go first.
    bytes.clear();
    if (at + 1 >= s.size()) return 0;
    switch (s[at + 1]) {
        case '"': bytes = "\""; return 2;
        case '\\': bytes = "\\"; return 2;
        case '/': bytes = "/"; return 2;
        case 'b': bytes = "\b"; return 2;
        case 'f': bytes = "\f"; return 2;
        case 'n': bytes = "\n"; return 2;
        case 'r': bytes = "\r"; return 2;
        case 't': bytes = "\t"; return 2;
        case 'u': break;
        default: return 0;
    }
    const long hi = hex4(s, at + 2);
    if (hi < 0) return 0;
    // A low surrogate cannot open a pair, so it is not a character by itself.
    if (hi >= 0xDC00 && hi <= 0xDFFF) return 0;
    if (hi < 0xD800 || hi > 0xDBFF) {
        append_utf8(bytes, static_cast<char32_t>(hi));
        return 6;
    }
    if (at + 12 > s.size() || s[at + 6] != '\\' || s[at + 7] != 'u') return 0;
    const long lo = hex4(s, at + 8);
    // Also catches the -1 that hex4 returns for bad digits.
    if (lo < 0xDC00 || lo > 0xDFFF) return 0;
    // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200, which is U+1F600. Both halves are used
    // up, hence the length of 12.
    append_utf8(bytes, static_cast<char32_t>(0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00)));
    return 12;
}

}  // namespace

Redactor::Redactor(std::vector<std::string> secrets) {
    for (auto& s : secrets) {
        // Counted in bytes. The limit must be at least 1, because front() below needs a non-empty
        // string.
        if (s.size() < kMinRedactedChars) continue;
        if (std::find(secrets_.begin(), secrets_.end(), s) != secrets_.end()) continue;
        secrets_.push_back(std::move(s));
    }
    // Longest first, since text() takes the first match: with "abcdef" tried before "abcdefgh",
    // the ending "gh" would remain in the output.
    std::sort(secrets_.begin(), secrets_.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
    for (const auto& s : secrets_) first_byte_[static_cast<unsigned char>(s.front())] = true;
    if (!secrets_.empty()) {
        // An escaped spelling starts with one of these two characters, whatever the secret's own
        // first byte is.
        first_byte_[static_cast<unsigned char>('\\')] = true;
        first_byte_[static_cast<unsigned char>('%')] = true;
    }
}

// Returns how many bytes of text the secret takes up at this position, or 0 for no match. The two
// indexes advance separately: the secret "ab/cd" against "ab%2Fcd" uses 5 bytes of the secret and
// returns 7.
std::size_t Redactor::match(std::string_view text, std::size_t at, std::string_view secret) {
    std::string bytes;
    std::size_t i = at;
    std::size_t k = 0;
    while (k < secret.size()) {
        if (i >= text.size()) return 0;
        if (text[i] == '\\') {
            // An escape that spells the secret's next characters; else a backslash of its own.
            const std::size_t len = decode_escape(text, i, bytes);
            // An escape may stand for several UTF-8 bytes, and they must match together; near the
            // secret's end the shorter remainder compares unequal.
            if (len > 0 && secret.compare(k, bytes.size(), bytes) == 0) {
                i += len;
                k += bytes.size();
                continue;
            }
        }
        if (text[i] == '%' && i + 2 < text.size()) {
            // A URL's percent-escape of the secret's next byte.
            const int hi = hex_digit_value(text[i + 1]), lo = hex_digit_value(text[i + 2]);
            if (hi >= 0 && lo >= 0 && static_cast<char>(hi * 16 + lo) == secret[k]) {
                i += 3;
                ++k;
                continue;
            }
        }
        // Reached also when an escape did not decode or stood for something else; the bytes must
        // then agree as written.
        if (text[i] != secret[k]) return 0;
        ++i;
        ++k;
    }
    return i - at;
}

std::string Redactor::text(std::string_view text) const {
    if (secrets_.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t hit = 0;
        if (first_byte_[static_cast<unsigned char>(text[i])]) {
            for (const auto& s : secrets_)
                if ((hit = match(text, i, s)) > 0) break;
        }
        if (hit > 0) {
            out += kRedacted;
            // Skips the whole spelling, so the scan goes on behind it and the marker is not
            // searched itself.
            i += hit;
        } else {
            out += text[i++];
        }
    }
    return out;
}

void Redactor::json(nlohmann::json& value) const {
    if (secrets_.empty()) return;
    if (value.is_string()) {
        auto& s = value.get_ref<std::string&>();
        s = text(s);
    } else if (value.is_array()) {
        for (auto& e : value) json(e);
    } else if (value.is_object()) {
        // Keys of an object cannot be changed in place, so a new object is filled, but only when
        // some key differs after redaction. The values were already handled in the loop and are
        // just moved over.
        nlohmann::json rebuilt = nlohmann::json::object();
        bool keys_changed = false;
        for (auto it = value.begin(); it != value.end(); ++it) {
            json(it.value());
            if (text(it.key()) != it.key()) keys_changed = true;
        }
        if (!keys_changed) return;
        // Two keys that redact alike keep the later value, as a repeated key does elsewhere.
        for (auto it = value.begin(); it != value.end(); ++it) rebuilt[text(it.key())] = std::move(it.value());
        value = std::move(rebuilt);
    }
}

// Prepares the secrets anew on each call; for many texts, keep one Redactor.
std::string redact(std::string_view text, const std::vector<std::string>& secrets) {
    return Redactor(secrets).text(text);
}

}  // namespace qeb
