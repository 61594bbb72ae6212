#include "core/json_text.hpp"

#include <charconv>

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

}  // namespace

JsonTextFault decode_json_string(std::string_view text, std::size_t& pos, std::string& out) {
    ++pos;  // the opening quote
    for (;;) {
        const std::size_t run = pos;
        while (pos < text.size()) {
            const auto c = static_cast<unsigned char>(text[pos]);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++pos;
        }
        out.append(text.data() + run, pos - run);
        if (pos >= text.size()) return {kEofInString, pos};
        const auto c = static_cast<unsigned char>(text[pos]);
        if (c == '"') {
            ++pos;
            return {};
        }
        if (c < 0x20) return {"control character (\\u0000-\\u001F) found while parsing a string", pos};
        if (c >= 0x80) {
            const Utf8Step st = utf8_step(text, pos);
            if (!st.valid) return {kInvalidCodePoint, pos};
            out.append(text.data() + pos, st.len);
            pos += st.len;
            continue;
        }
        // A backslash escape.
        ++pos;
        if (pos >= text.size()) return {kEofInString, pos};
        switch (text[pos++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                const std::size_t at = pos - 2;
                char32_t cp = 0;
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
                append_utf8(out, cp);
                break;
            }
            default: return {kInvalidEscape, pos - 1};
        }
    }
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

}  // namespace qeb
