#pragma once
// Number text in the four forms the system writes. Every function is locale-independent
// (std::to_chars), so a process locale of "de_DE" never turns 9.7 into "9,7".

#include <string>

namespace qeb {

// (a) Tool arguments and file names: shortest round-trip decimal, never exponent form, no
// trailing ".0": 0 -> "0", 90 -> "90", 12.5 -> "12.5", 10 - 0.3 -> "9.7".
// Non-finite values give "inf", "-inf" or "nan" (no caller should pass them).
std::string fmt_tool_number(double v);

// (b) Exactly `decimals` digits after the point (1.5, 2 -> "1.50"); decimals <= 0 gives no point.
// Exact binary ties round to even (0.125, 2 -> "0.12").
std::string fmt_fixed(double v, int decimals);

// (c) JSON 64-bit number: shortest round-trip digits, a whole value keeps ".0" ("5.0"),
// positional for 1e-5 <= |v| < 1e16, exponent form otherwise ("1e-6", "1e16", "1.5e-7"),
// non-finite -> "null".
std::string fmt_json_f64(double v);

// (d) JSON 32-bit number: the shortest text that reads back as the same float (never widened
// first), laid out like (c) but positional for 1e-6 <= |v| < 1e13:
// 0.1f -> "0.1", 1e-7f -> "1e-7", 80.0f/3 -> "26.666666".
std::string fmt_json_f32(float v);

// Appending forms of (c) and (d) for writers that build one big buffer.
void append_json_f64(std::string& out, double v);
void append_json_f32(std::string& out, float v);

}  // namespace qeb
