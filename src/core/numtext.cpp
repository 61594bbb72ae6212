/*
 * Turns doubles and floats into text with std::to_chars. The two JSON forms share one template,
 * which takes the shortest scientific form apart into digits and exponent and lays them out again,
 * with limits that differ for 64-bit and 32-bit numbers. The fmt_json functions append to an empty
 * string, so both ways of calling give the same text.
 */
#include "core/numtext.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

namespace qeb {
namespace {

// Shortest scientific digits of v (finite, non-zero, positive) as digits + decimal exponent kk
// such that v = 0.d1d2...dn x 10^kk, then laid out with the given limits.
template <class F>
void append_json_float(std::string& out, F v, int max_kk, int min_kk) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    if (v == 0) {
        out += std::signbit(v) ? "-0.0" : "0.0";
        return;
    }
    std::array<char, 64> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::scientific);
    std::string_view sci(buf.data(), static_cast<std::size_t>(res.ptr - buf.data()));
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    const std::size_t epos = sci.find('e');
    std::string_view mant = sci.substr(0, epos);
    int exp10 = 0;
    // from_chars refuses a leading plus sign, so it is stepped over; a minus is read as part of
    // the number.
    std::from_chars(sci.data() + epos + 1 + (sci[epos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    char digits[32];
    int n = 0;
    for (char c : mant)
        if (c != '.') digits[n++] = c;
    // Position of the decimal point counted from the first digit: 1500 has digits 15 and exponent
    // 3, so kk is 4 and two zeros and ".0" follow; 9.7 has digits 97 and kk 1, so the point goes
    // after the 9.
    const int kk = exp10 + 1;
    if (n <= kk && kk <= max_kk) {
        out.append(digits, n);
        out.append(static_cast<std::size_t>(kk - n), '0');
        out += ".0";
    } else if (0 < kk && kk < n) {
        out.append(digits, kk);
        out += '.';
        out.append(digits + kk, n - kk);
    } else if (min_kk < kk && kk <= 0) {
        // 0.00012 has digits 12 and kk -3, hence three zeros after the point.
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out.append(digits, n);
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits + 1, n - 1);
        }
        out += 'e';
        char ebuf[8];
        auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, kk - 1);
        out.append(ebuf, er.ptr);
    }
}

}  // namespace

std::string fmt_tool_number(double v) {
    // Without an exponent the largest doubles need 309 digits and the smallest over 320 places, so
    // the buffer must stay this long.
    std::array<char, 400> buf{};
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::fixed);
    return std::string(buf.data(), res.ptr);
}

std::string fmt_fixed(double v, int decimals) {
    if (decimals < 0) decimals = 0;
    std::string out(400 + static_cast<std::size_t>(decimals), '\0');
    auto res = std::to_chars(out.data(), out.data() + out.size(), v, std::chars_format::fixed, decimals);
    out.resize(static_cast<std::size_t>(res.ptr - out.data()));
    return out;
}

void append_json_f64(std::string& out, double v) { append_json_float(out, v, 16, -5); }
void append_json_f32(std::string& out, float v) { append_json_float(out, v, 13, -6); }

std::string fmt_json_f64(double v) {
    std::string s;
    append_json_f64(s, v);
    return s;
}

std::string fmt_json_f32(float v) {
    std::string s;
    append_json_f32(s, v);
    return s;
}

}  // namespace qeb
