#include "core/json_text.hpp"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/utf8.hpp"

namespace qeb {
namespace {

constexpr const char* kEofInString = "EOF while parsing a string";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kInvalidCodePoint = "invalid unicode code point";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";

JsonTextFault read_hex4(std::string_view text, std::size_t& pos, char32_t& v) {
    v = 0;
    for (int i = 0; i < 4; ++i) {
        if (pos >= text.size()) return {kEofInString, pos};
        const int h = hex_digit_value(text[pos]);
        if (h < 0) return {kInvalidEscape, pos};
        v = v * 16 + static_cast<char32_t>(h);
        ++pos;
    }
    return {};
}

// A \u escape's code point with the escape after it when it is a leading surrogate; `pos` is
// just past the "u" and ends past the last hex digit read.
JsonTextFault read_surrogate_aware(std::string_view text, std::size_t& pos, char32_t& cp) {
    const std::size_t at = pos - 2;
    if (const JsonTextFault f = read_hex4(text, pos, cp)) return f;
    if (cp >= 0xDC00 && cp <= 0xDFFF) return {kInvalidCodePoint, at};
    if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (pos + 1 >= text.size() || text[pos] != '\\' || text[pos + 1] != 'u')
            return {kLoneSurrogate, pos < text.size() ? pos : at};
        pos += 2;
        char32_t lo = 0;
        if (const JsonTextFault f = read_hex4(text, pos, lo)) return f;
        if (lo < 0xDC00 || lo > 0xDFFF) return {kLoneSurrogate, pos - 1};
        cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
    }
    return {};
}

std::size_t utf8_size(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

char* put_utf8(char* d, char32_t cp) {
    if (cp < 0x80) {
        *d++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *d++ = static_cast<char>(0xC0 | (cp >> 6));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *d++ = static_cast<char>(0xE0 | (cp >> 12));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *d++ = static_cast<char>(0xF0 | (cp >> 18));
        *d++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *d++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *d++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return d;
}

// Word-at-a-time scanning of string literals (little-endian byte order, as on every target).
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

std::uint64_t load_word(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// The high bit of each byte of `w` equal to `c`; exact up to the first such byte.
std::uint64_t byte_equal_mask(std::uint64_t w, char c) {
    const std::uint64_t x = w ^ (kOnes * static_cast<unsigned char>(c));
    return (x - kOnes) & ~x & kHighs;
}

// The high bit of each byte of `w` a literal does not hold as it is (a quote, a backslash, a
// control character, a non-ASCII byte); exact up to the first such byte.
std::uint64_t special_bytes(std::uint64_t w) {
    return byte_equal_mask(w, '"') | byte_equal_mask(w, '\\') | ((w - kOnes * 0x20) & ~w & kHighs) | (w & kHighs);
}

// The letters of the escapes that stand for one byte.
constexpr auto kShortEscape = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'"', '\\', '/', 'b', 'f', 'n', 'r', 't'}) t[c] = true;
    return t;
}();

// Where the run of bytes a literal holds as they are (no quote, backslash, control character
// or non-ASCII byte) that starts at `pos` ends.
inline std::size_t plain_run_end(std::string_view text, std::size_t pos) {
    static_assert(std::endian::native == std::endian::little);
    const char* const p = text.data();
    while (text.size() - pos >= 8) {
        const std::uint64_t w = load_word(p + pos);
        const std::uint64_t special = special_bytes(w);
        if (special) return pos + static_cast<std::size_t>(std::countr_zero(special) / 8);
        pos += 8;
    }
    while (pos < text.size()) {
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
        ++pos;
    }
    return pos;
}

}  // namespace

JsonTextFault scan_json_string(std::string_view text, std::size_t& pos_io, std::size_t& decoded_size) {
    // Locals, not the references, inside the loop: the compiler keeps them in registers. The
    // decoded size is the bytes passed less what the escapes save.
    const std::size_t first = pos_io + 1;  // past the opening quote
    std::size_t pos = first;
    std::size_t saved = 0;
    // `pos` is passed, not captured, so that it never leaves its register.
    const auto done = [&pos_io, &decoded_size, first, &saved](std::size_t at, JsonTextFault f) {
        pos_io = at;
        if (!f) decoded_size = at - 1 - first - saved;
        return f;
    };
    const char* const p = text.data();
    const std::size_t n = text.size();
    for (;;) {
        // Plain bytes and one-letter escapes (the escaped quotes of a list inside a list) a word
        // at a time; anything else is judged below.
        while (n - pos >= 8) {
            const std::uint64_t special = special_bytes(load_word(p + pos));
            if (!special) {
                pos += 8;
                continue;
            }
            pos += static_cast<std::size_t>(std::countr_zero(special) / 8);
            if (p[pos] != '\\' || pos + 1 >= n || !kShortEscape[static_cast<unsigned char>(p[pos + 1])]) break;
            pos += 2;
            ++saved;
        }
        pos = plain_run_end(text, pos);
        if (pos >= n) return done(pos, {kEofInString, pos});
        const auto c = static_cast<unsigned char>(p[pos]);
        if (c == '"') {
            ++pos;
            return done(pos, {});
        }
        if (c < 0x20) return done(pos, {"control character (\\u0000-\\u001F) found while parsing a string", pos});
        if (c >= 0x80) {
            const Utf8Step st = utf8_step(text, pos);
            if (!st.valid) return done(pos, {kInvalidCodePoint, pos});
            pos += st.len;
            continue;
        }
        // A backslash escape.
        const std::size_t escape = pos;
        ++pos;
        if (pos >= n) return done(pos, {kEofInString, pos});
        const auto e = static_cast<unsigned char>(p[pos++]);
        if (kShortEscape[e]) {
            ++saved;
        } else if (e == 'u') {
            char32_t cp = 0;
            if (const JsonTextFault f = read_surrogate_aware(text, pos, cp)) return done(pos, f);
            saved += (pos - escape) - utf8_size(cp);
        } else {
            return done(pos, {kInvalidEscape, pos - 1});
        }
    }
}

JsonTextFault decode_json_string(std::string_view text, std::size_t& pos, std::string& out) {
    // One pass checks the literal and measures it, a second copies it into place: the copy then
    // needs no checks and the text is never moved as the string grows.
    const std::size_t start = pos;
    std::size_t size = 0;
    if (const JsonTextFault f = scan_json_string(text, pos, size)) return f;
    const std::size_t at = out.size();
    // Eight bytes of slack: whole words are copied ahead of the escape they may hold.
    out.resize(at + size + 8);
    char* d = out.data() + at;
    const char* s = text.data() + start + 1;
    const char* const e = text.data() + pos - 1;  // the closing quote
    while (s < e) {
        if (e - s >= 8) {
            const std::uint64_t w = load_word(s);
            std::memcpy(d, &w, 8);
            const std::uint64_t m = byte_equal_mask(w, '\\');
            if (!m) {
                s += 8;
                d += 8;
                continue;
            }
            const auto k = static_cast<std::size_t>(std::countr_zero(m) / 8);
            s += k;
            d += k;
        } else {
            while (s < e && *s != '\\') *d++ = *s++;
            if (s == e) break;
        }
        // *s is a backslash and the escape was checked by the scan.
        const char c = s[1];
        s += 2;
        switch (c) {
            case 'b': *d++ = '\b'; break;
            case 'f': *d++ = '\f'; break;
            case 'n': *d++ = '\n'; break;
            case 'r': *d++ = '\r'; break;
            case 't': *d++ = '\t'; break;
            case 'u': {
                std::size_t p = static_cast<std::size_t>(s - text.data());
                char32_t cp = 0;
                (void)read_surrogate_aware(text, p, cp);
                s = text.data() + p;
                d = put_utf8(d, cp);
                break;
            }
            default: *d++ = c; break;  // '"', '\\', '/'
        }
    }
    out.resize(at + size);
    return {};
}

JsonTextFault scan_json_number(std::string_view text, std::size_t start, JsonNumberText& number) {
    auto digit = [&text](std::size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    auto missing_digit = [&text](std::size_t i) {
        return JsonTextFault{i >= text.size() ? "EOF while parsing a value" : "invalid number", i};
    };
    number = JsonNumberText{};
    number.begin = start;
    std::size_t i = start;
    number.negative = text[i] == '-';
    if (number.negative) ++i;
    if (!digit(i)) return missing_digit(i);
    if (text[i] == '0') {
        ++i;
    } else {
        while (digit(i)) {
            ++i;
            ++number.int_digits;
        }
    }
    if (i < text.size() && text[i] == '.') {
        number.fraction = true;
        ++i;
        if (!digit(i)) return missing_digit(i);
        while (digit(i)) ++i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        number.exponent = true;
        ++i;
        bool exp_negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) exp_negative = text[i++] == '-';
        if (!digit(i)) return missing_digit(i);
        while (digit(i)) {
            if (number.exp10 < 100000) number.exp10 = number.exp10 * 10 + (text[i] - '0');
            ++i;
        }
        if (exp_negative) number.exp10 = -number.exp10;
    }
    number.end = i;
    return {};
}

JsonTextFault json_number_value(std::string_view text, const JsonNumberText& number, JsonNumberValue& value) {
    const char* first = text.data() + number.begin;
    const char* last = text.data() + number.end;
    if (!number.fraction && !number.exponent) {
        if (number.negative) {
            auto r = std::from_chars(first, last, value.i);
            if (r.ec == std::errc() && r.ptr == last) {
                value.kind = JsonNumberValue::Kind::Signed;
                return {};
            }
        } else {
            auto r = std::from_chars(first, last, value.u);
            if (r.ec == std::errc() && r.ptr == last) {
                value.kind = JsonNumberValue::Kind::Unsigned;
                return {};
            }
        }
        // Too wide for 64 bits: read as a float, as other JSON readers do.
    }
    value.kind = JsonNumberValue::Kind::Float;
    auto r = std::from_chars(first, last, value.d);
    if (r.ec == std::errc::result_out_of_range) {
        // Underflow reads as zero; only a magnitude beyond the double range is refused.
        if (number.int_digits + number.exp10 > 0) return {"number out of range", number.end - 1};
        value.d = number.negative ? -0.0 : 0.0;
        return {};
    }
    if (r.ec != std::errc()) return {"invalid number", number.begin};
    return {};
}

JsonTextFault check_json_number_range(std::string_view text, const JsonNumberText& number) {
    // A magnitude under 10^300 always fits a double.
    if (number.int_digits + number.exp10 < 300) return {};
    JsonNumberValue value;
    return json_number_value(text, number, value);
}

}  // namespace qeb
