/*
 * Rewrites one JSON text into a canonical form while parsing it: no whitespace between tokens,
 * object keys in byte order with the last of repeated keys kept, and one spelling for strings and
 * numbers. The parser methods read at the shared position p_ and append straight to the output;
 * only object() goes back over what it wrote, to reorder it. A false from one of them ends the
 * whole parse with position, depth and output left midway, so append_canonical_json cuts the
 * output back to its old length.
 */
#include "sync/canonical_json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/json.hpp"
#include "core/numtext.hpp"
#include "core/utf8.hpp"

namespace qeb::sync {
namespace {

// Expects a code point that is no surrogate; string_value joins or refuses those before calling.
// U+00E9 takes the second branch: 0xE9 >> 6 is 3, giving C3, and the low six bits 0x29 give A9.
void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Offsets are kept instead of pointers because the output may reallocate as later members are
// appended. They count from the start of the whole output, so object() subtracts its own base
// before using them on the copied body.
struct Member {
    std::string_view key;  // into the input, or into Canon::keys_ when the key had escapes
    std::size_t start;     // the segment `,"key":value` (comma only after the first) in the output
    std::size_t end;
};

// The written order of the last object seen at one depth, by its keys: word lists repeat the
// same keys in the same order thousands of times.
struct OrderCache {
    // Keys in input order, repeats included. Only an object with exactly this sequence may reuse
    // `order`, which holds positions and not keys.
    std::vector<std::string> keys;
    std::vector<std::size_t> order;  // member indexes to write, repeated keys already dropped
};

// Serves a single run, since p_ and depth_ are not reset. It holds a view of the text and a
// reference to the output: both must outlive it, and the text must not lie inside the output,
// which grows during the parse.
class Canon {
public:
    // One member list per depth, made up front so nested objects never move an outer one's.
    Canon(std::string_view text, std::string& out) : t_(text), out_(out), pool_(kStoredJsonMaxDepth) {}

    bool run() {
        if (!value()) return false;
        ws();
        // Only whitespace may follow the value, so `1 2` fails here, as does `nullx`, whose first
        // four letters literal() accepts.
        return p_ == t_.size();
    }

private:
    void ws() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
    }

    bool literal(std::string_view word) {
        // substr stops at the end of the text, so a cut-off word such as `nul` compares unequal
        // instead of reading past the end.
        if (t_.substr(p_, word.size()) != word) return false;
        p_ += word.size();
        out_.append(word);
        return true;
    }

    // Decodes a string (at its opening quote) into `s`.
    bool string_value(std::string& s) {
        // Appends to `s` without clearing it. Each round copies a run of plain ASCII in one go,
        // then deals with the byte that stopped it: closing quote, control character, UTF-8
        // sequence or escape.
        ++p_;
        for (;;) {
            const std::size_t run = p_;
            while (p_ < t_.size()) {
                const auto c = static_cast<unsigned char>(t_[p_]);
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++p_;
            }
            s.append(t_.data() + run, p_ - run);
            if (p_ >= t_.size()) return false;
            const auto c = static_cast<unsigned char>(t_[p_]);
            if (c == '"') {
                ++p_;
                return true;
            }
            // A control character inside a string is valid JSON only when escaped.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const Utf8Step st = utf8_step(t_, p_);
                if (!st.valid) return false;
                s.append(t_.data() + p_, st.len);
                p_ += st.len;
                continue;
            }
            ++p_;
            if (p_ >= t_.size()) return false;
            switch (t_[p_++]) {
                case '"': s += '"'; break;
                case '\\': s += '\\'; break;
                case '/': s += '/'; break;
                case 'b': s += '\b'; break;
                case 'f': s += '\f'; break;
                case 'n': s += '\n'; break;
                case 'r': s += '\r'; break;
                case 't': s += '\t'; break;
                case 'u': {
                    auto hex4 = [this](char32_t& v) {
                        v = 0;
                        for (int i = 0; i < 4; ++i) {
                            if (p_ >= t_.size()) return false;
                            const int h = hex_value(t_[p_++]);
                            if (h < 0) return false;
                            v = v * 16 + static_cast<char32_t>(h);
                        }
                        return true;
                    };
                    char32_t cp = 0;
                    if (!hex4(cp)) return false;
                    // A low surrogate must follow a high one; standing alone it is no character
                    // and fails the text.
                    if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                    if (cp >= 0xD800 && cp <= 0xDBFF) {
                        if (p_ + 1 >= t_.size() || t_[p_] != '\\' || t_[p_ + 1] != 'u') return false;
                        p_ += 2;
                        char32_t lo = 0;
                        if (!hex4(lo) || lo < 0xDC00 || lo > 0xDFFF) return false;
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    }
                    append_utf8(s, cp);
                    break;
                }
                default: return false;
            }
        }
    }

    // An object key: a view of the input when it has no escapes, else decoded into keys_.
    bool key(std::string_view& out, std::string_view& raw) {
        // Looks ahead with its own index and leaves p_ on the opening quote, because string_value
        // has to start there if the key turns out to need decoding.
        std::size_t i = p_ + 1;
        while (i < t_.size()) {
            const auto c = static_cast<unsigned char>(t_[i]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++i;
        }
        if (i < t_.size() && t_[i] == '"') {
            out = t_.substr(p_ + 1, i - p_ - 1);
            raw = t_.substr(p_, i + 1 - p_);
            p_ = i + 1;
            return true;
        }
        // An empty `raw` tells object() to escape the decoded key anew. It can't be mistaken for
        // an empty key, whose raw text is still its two quotes.
        raw = {};
        keys_.emplace_back();
        if (!string_value(keys_.back())) return false;
        out = keys_.back();
        return true;
    }

    bool string_out() {
        // Plain printable ASCII and valid UTF-8 come out as they are; anything with an escape
        // is decoded and written again.
        const std::size_t start = p_;
        std::size_t i = p_ + 1;
        while (i < t_.size()) {
            const auto c = static_cast<unsigned char>(t_[i]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++i;
        }
        if (i < t_.size() && t_[i] == '"') {
            out_.append(t_.data() + start, i + 1 - start);
            p_ = i + 1;
            return true;
        }
        // One buffer does for all string values, since a string never contains another and its
        // text is written out before the next one starts.
        scratch_.clear();
        if (!string_value(scratch_)) return false;
        append_json_string(out_, scratch_);
        return true;
    }

    // Checks the JSON grammar by hand first, because from_chars follows other rules and would take
    // leading zeros, for one. Then it picks the output: integers that fit 64 bits exactly, short
    // decimals as they stand, the rest through a double.
    bool number() {
        const std::size_t start = p_;
        auto digit = [this](std::size_t i) { return i < t_.size() && t_[i] >= '0' && t_[i] <= '9'; };
        std::size_t i = p_;
        const bool negative = t_[i] == '-';
        if (negative) ++i;
        if (!digit(i)) return false;
        long long int_digits = 0;
        // No digit may follow a leading zero. In `01` the number ends after the 0, and the caller
        // then fails on the 1.
        if (t_[i] == '0') {
            ++i;
        } else {
            while (digit(i)) {
                ++i;
                ++int_digits;
            }
        }
        bool integral = true;
        if (i < t_.size() && t_[i] == '.') {
            integral = false;
            ++i;
            if (!digit(i)) return false;
            while (digit(i)) ++i;
        }
        long long exp10 = 0;
        if (i < t_.size() && (t_[i] == 'e' || t_[i] == 'E')) {
            integral = false;
            ++i;
            bool exp_negative = false;
            if (i < t_.size() && (t_[i] == '+' || t_[i] == '-')) exp_negative = t_[i++] == '-';
            if (!digit(i)) return false;
            while (digit(i)) {
                // The cap keeps a long exponent from overflowing: the value stops growing at six
                // digits, 999999 at most, far beyond the range of a double. The remaining digits
                // are still consumed.
                if (exp10 < 100000) exp10 = exp10 * 10 + (t_[i] - '0');
                ++i;
            }
            if (exp_negative) exp10 = -exp10;
        }
        p_ = i;
        const char* first = t_.data() + start;
        const char* last = t_.data() + i;
        char buf[24];
        // Keeps integers exact that a double would round, from the lowest int64 up to the highest
        // uint64. `-0` is read as an integer and comes out as 0. Larger magnitudes fall through to
        // the double below.
        if (integral) {
            if (negative) {
                std::int64_t v = 0;
                auto r = std::from_chars(first, last, v);
                if (r.ec == std::errc() && r.ptr == last) {
                    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                auto r = std::from_chars(first, last, v);
                if (r.ec == std::errc() && r.ptr == last) {
                    out_.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
                    return true;
                }
            }
        }
        // A zero exponent such as `1.5e0` also gets this far, but its text ends in 0, so
        // plain_decimal refuses it and it is written from the double.
        if (!integral && exp10 == 0 && plain_decimal(first, last)) {
            out_.append(first, last);
            return true;
        }
        double d = 0;
        auto r = std::from_chars(first, last, d);
        if (r.ec == std::errc::result_out_of_range) {
            // from_chars reports overflow and underflow with the same code; integer digits plus
            // exponent tell them apart. `1e400` gives 1 + 400 and fails the text, while `1e-400`
            // gives 1 - 400 and becomes a zero with its sign kept.
            if (int_digits + exp10 > 0) return false;
            d = negative ? -0.0 : 0.0;
        } else if (r.ec != std::errc()) {
            return false;
        }
        append_json_f64(out_, d);
        return true;
    }

    // A decimal without exponent that the writer would write back unchanged: at most 15
    // significant digits (so no shorter text reads as the same double), no trailing zero in the
    // fraction, and a magnitude the writer shows positionally (1e-5 up to 1e16).
    static bool plain_decimal(const char* first, const char* last) {
        if (*first == '-') ++first;
        const char* point = first;
        while (point < last && *point != '.') ++point;
        if (point == last || last[-1] == '0') return false;
        int significant = 0;
        if (point - first == 1 && *first == '0') {
            const char* f = point + 1;
            int zeros = 0;
            while (f < last && *f == '0') {
                ++zeros;
                ++f;
            }
            // Four zeros after the point is the limit: 0.00001 is 1e-5 and may stay, 0.000001 may
            // not. Leading zeros don't count as significant, so 0.00012 has two digits.
            if (zeros > 4) return false;
            significant = static_cast<int>(last - f);
        } else {
            significant = static_cast<int>((point - first) + (last - point - 1));
        }
        return significant <= 15;
    }

    bool value() {
        ws();
        if (p_ >= t_.size()) return false;
        switch (t_[p_]) {
            case 'n': return literal("null");
            case 't': return literal("true");
            case 'f': return literal("false");
            case '"': return string_out();
            case '[': return array();
            case '{': return object();
            default:
                if (t_[p_] == '-' || (t_[p_] >= '0' && t_[p_] <= '9')) return number();
                return false;
        }
    }

    bool array() {
        // Arrays and objects share this depth count, which bounds the recursion. It is lowered
        // only on success, as a failure ends the run anyway.
        if (depth_ >= kStoredJsonMaxDepth) return false;
        ++depth_;
        ++p_;
        out_ += '[';
        ws();
        if (p_ < t_.size() && t_[p_] == ']') {
            ++p_;
        } else {
            for (bool first = true;; first = false) {
                if (!first) out_ += ',';
                // A comma must be followed by a value, so `[1,]` fails here on the bracket.
                if (!value()) return false;
                ws();
                if (p_ >= t_.size()) return false;
                if (t_[p_] == ',') {
                    ++p_;
                    continue;
                }
                if (t_[p_] != ']') return false;
                ++p_;
                break;
            }
        }
        out_ += ']';
        --depth_;
        return true;
    }

    bool object() {
        // Besides bounding the recursion, this check keeps depth_ - 1 a valid index into pool_ and
        // orders_.
        if (depth_ >= kStoredJsonMaxDepth) return false;
        ++depth_;
        ++p_;
        out_ += '{';
        // The body starts just after the brace; reordering rewrites the output from here on and
        // leaves what precedes it alone.
        const std::size_t base = out_.size();
        std::vector<Member>& members = pool_[depth_ - 1];
        members.clear();
        ws();
        if (p_ < t_.size() && t_[p_] == '}') {
            ++p_;
        } else {
            for (;;) {
                ws();
                if (p_ >= t_.size() || t_[p_] != '"') return false;
                Member m;
                std::string_view raw;
                if (!key(m.key, raw)) return false;
                ws();
                if (p_ >= t_.size() || t_[p_] != ':') return false;
                ++p_;
                // Taken before the comma is written, so the segment of each member but the first
                // begins with its comma.
                m.start = out_.size();
                if (!members.empty()) out_ += ',';
                // Printable ASCII keys are written as they came.
                if (!raw.empty()) out_.append(raw);
                else append_json_string(out_, m.key);
                out_ += ':';
                if (!value()) return false;
                m.end = out_.size();
                members.push_back(std::move(m));
                ws();
                if (p_ >= t_.size()) return false;
                if (t_[p_] == ',') {
                    ++p_;
                    continue;
                }
                if (t_[p_] != '}') return false;
                ++p_;
                break;
            }
        }
        bool ordered = true;
        // The comparison is strict, so a repeated key also counts as out of order and reaches the
        // code that drops repeats. Objects already in order, empty ones included, skip the
        // copying.
        for (std::size_t i = 1; i < members.size() && ordered; ++i) ordered = members[i - 1].key < members[i].key;
        if (!ordered) {
            OrderCache& cache = orders_[depth_ - 1];
            bool same = cache.keys.size() == members.size();
            for (std::size_t i = 0; same && i < members.size(); ++i) same = cache.keys[i] == members[i].key;
            if (!same) {
                // Byte order of the keys; of repeated keys the last one stays.
                std::vector<std::size_t> idx(members.size());
                for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
                // Stability keeps equal keys in input order, so the last of a run is the last in
                // the text. Keys b, a, b sort to indexes 1, 0, 2; index 0 is then dropped for
                // index 2, leaving 1, 2.
                std::stable_sort(idx.begin(), idx.end(),
                                 [&](std::size_t a, std::size_t b) { return members[a].key < members[b].key; });
                cache.order.clear();
                for (std::size_t k = 0; k < idx.size(); ++k) {
                    if (k + 1 < idx.size() && members[idx[k]].key == members[idx[k + 1]].key) continue;
                    cache.order.push_back(idx[k]);
                }
                cache.keys.assign(members.size(), std::string());
                for (std::size_t i = 0; i < members.size(); ++i) cache.keys[i] = members[i].key;
            }
            // The body is rebuilt in place, so the segments must be read from a copy. One buffer
            // serves all depths because nested objects are finished, and already canonical within
            // their segments, before the outer one is copied.
            written_.assign(out_, base, std::string::npos);
            out_.resize(base);
            bool first = true;
            for (const std::size_t i : cache.order) {
                const Member& m = members[i];
                // Skips the comma a segment was written with, as commas now follow the new order.
                // For `"b":1,"a":2` the second member spans 5 to 11, so its text is taken from 6
                // and written first, then a comma and `"b":1`.
                const std::size_t from = m.start - base + (i > 0 ? 1 : 0);
                if (!first) out_ += ',';
                first = false;
                out_.append(written_, from, m.end - base - from);
            }
        }
        out_ += '}';
        --depth_;
        return true;
    }

    std::string_view t_;
    std::string& out_;
    // The next unread byte; it equals the text's size once everything is consumed.
    std::size_t p_ = 0;
    int depth_ = 0;
    std::string scratch_;
    std::string written_;
    std::vector<std::vector<Member>> pool_;
    std::vector<OrderCache> orders_ = std::vector<OrderCache>(kStoredJsonMaxDepth);
    std::deque<std::string> keys_;  // decoded keys; a deque never moves them
};

}  // namespace

bool append_canonical_json(std::string& out, std::string_view text) {
    // What `out` held before the call stays in place in either case; on failure only the part
    // appended here is removed.
    const std::size_t mark = out.size();
    Canon c(text, out);
    if (c.run()) return true;
    out.resize(mark);
    return false;
}

std::optional<std::string> canonical_json(std::string_view text) {
    std::string out;
    if (!append_canonical_json(out, text)) return std::nullopt;
    return out;
}

}  // namespace qeb::sync
