#include "core/canonical_json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <deque>
#include <vector>

#include "core/json.hpp"
#include "core/json_text.hpp"
#include "core/numtext.hpp"

namespace qeb {
namespace {

struct Member {
    std::string_view key;  // into the input, or into Canon::keys_ when the key had escapes
    std::size_t start;     // the segment `,"key":value` (comma only after the first) in the output
    std::size_t end;
};

// The written order of the last object seen at one depth, by its keys: word lists repeat the
// same keys in the same order thousands of times.
struct OrderCache {
    std::vector<std::string> keys;
    std::vector<std::size_t> order;  // member indexes to write, repeated keys already dropped
};

class Canon {
public:
    // One member list per depth, made up front so nested objects never move an outer one's.
    Canon(std::string_view text, std::string& out) : t_(text), out_(out), pool_(kMaxJsonDepth) {}

    bool run() {
        if (!value()) return false;
        ws();
        return p_ == t_.size();
    }

private:
    void ws() {
        while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
    }

    bool literal(std::string_view word) {
        if (t_.substr(p_, word.size()) != word) return false;
        p_ += word.size();
        out_.append(word);
        return true;
    }

    // Decodes a string (at its opening quote) into `s`.
    bool string_value(std::string& s) { return !decode_json_string(t_, p_, s); }

    // The closing quote of the string at p_ when all before it is printable ASCII without
    // escapes (text the writer writes back unchanged); npos otherwise.
    std::size_t plain_string_end() const {
        std::size_t i = p_ + 1;
        while (i < t_.size()) {
            const auto c = static_cast<unsigned char>(t_[i]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++i;
        }
        return i < t_.size() && t_[i] == '"' ? i : std::string_view::npos;
    }

    // An object key: a view of the input when it has no escapes, else decoded into keys_.
    bool key(std::string_view& out, std::string_view& raw) {
        if (const std::size_t i = plain_string_end(); i != std::string_view::npos) {
            out = t_.substr(p_ + 1, i - p_ - 1);
            raw = t_.substr(p_, i + 1 - p_);
            p_ = i + 1;
            return true;
        }
        raw = {};
        keys_.emplace_back();
        if (!string_value(keys_.back())) return false;
        out = keys_.back();
        return true;
    }

    bool string_out() {
        // Plain printable ASCII and valid UTF-8 come out as they are; anything with an escape
        // is decoded and written again.
        if (const std::size_t i = plain_string_end(); i != std::string_view::npos) {
            out_.append(t_.data() + p_, i + 1 - p_);
            p_ = i + 1;
            return true;
        }
        scratch_.clear();
        if (!string_value(scratch_)) return false;
        append_json_string(out_, scratch_);
        return true;
    }

    bool number() {
        JsonNumberText number;
        if (scan_json_number(t_, p_, number)) return false;
        p_ = number.end;
        const char* first = t_.data() + number.begin;
        const char* last = t_.data() + number.end;
        // Most of a word list's numbers are short decimals, copied without converting them.
        if (number.fraction && !number.exponent && plain_decimal(first, last)) {
            out_.append(first, last);
            return true;
        }
        JsonNumberValue value;
        if (json_number_value(t_, number, value)) return false;
        char buf[24];
        switch (value.kind) {
            case JsonNumberValue::Kind::Signed:
                out_.append(buf, std::to_chars(buf, buf + sizeof buf, value.i).ptr);
                return true;
            case JsonNumberValue::Kind::Unsigned:
                out_.append(buf, std::to_chars(buf, buf + sizeof buf, value.u).ptr);
                return true;
            case JsonNumberValue::Kind::Float:
                break;
        }
        append_json_f64(out_, value.d);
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

    // Opens the array or object at p_, within the reader's depth limit.
    bool enter(char bracket) {
        if (depth_ >= kMaxJsonDepth) return false;
        ++depth_;
        ++p_;
        out_ += bracket;
        return true;
    }

    bool array() {
        if (!enter('[')) return false;
        ws();
        if (p_ < t_.size() && t_[p_] == ']') {
            ++p_;
        } else {
            for (bool first = true;; first = false) {
                if (!first) out_ += ',';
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
        if (!enter('{')) return false;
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
        for (std::size_t i = 1; i < members.size() && ordered; ++i) ordered = members[i - 1].key < members[i].key;
        if (!ordered) {
            OrderCache& cache = orders_[depth_ - 1];
            bool same = cache.keys.size() == members.size();
            for (std::size_t i = 0; same && i < members.size(); ++i) same = cache.keys[i] == members[i].key;
            if (!same) {
                // Byte order of the keys; of repeated keys the last one stays.
                std::vector<std::size_t> idx(members.size());
                for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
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
            written_.assign(out_, base, std::string::npos);
            out_.resize(base);
            bool first = true;
            for (const std::size_t i : cache.order) {
                const Member& m = members[i];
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
    std::size_t p_ = 0;
    int depth_ = 0;
    std::string scratch_;
    std::string written_;
    std::vector<std::vector<Member>> pool_;
    std::vector<OrderCache> orders_ = std::vector<OrderCache>(kMaxJsonDepth);
    std::deque<std::string> keys_;  // decoded keys; a deque never moves them
};

}  // namespace

bool append_canonical_json(std::string& out, std::string_view text) {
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

}  // namespace qeb
