#pragma once
// The lexical pieces of JSON text shared by the strict pull reader (core/json.hpp) and the
// tree-free canonical rewrite (core/canonical_json.hpp), so both accept exactly the same strings
// and numbers and read them to the same values. Nothing here throws: each step reports a fault
// (the reader's message and the offset it points at) and the caller decides what a fault costs.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qeb {

// A refused piece of text: `message` is null when there is none.
struct JsonTextFault {
    const char* message = nullptr;
    std::size_t offset = 0;
    explicit operator bool() const { return message != nullptr; }
};

// Checks the string literal whose opening quote is at text[pos] as decode_json_string does,
// without building it: moves `pos` past its closing quote and gives the decoded size in bytes.
JsonTextFault scan_json_string(std::string_view text, std::size_t& pos, std::size_t& decoded_size);

// Decodes the string literal whose opening quote is at text[pos] into `out` (appending) and
// moves `pos` past its closing quote. Refuses raw control characters, invalid UTF-8, unknown
// escapes and unpaired surrogates; on a fault `out` is left as it was.
JsonTextFault decode_json_string(std::string_view text, std::size_t& pos, std::string& out);

// Where a number starts and ends and what its text holds, before any conversion.
struct JsonNumberText {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool negative = false;
    bool fraction = false;     // has a "." part
    bool exponent = false;     // has an "e" part
    long long int_digits = 0;  // significant digits before the point
    long long exp10 = 0;       // the exponent's value, its magnitude capped near 100000
};

// Scans the number starting at text[start] (a '-' or a digit) by the JSON grammar.
JsonTextFault scan_json_number(std::string_view text, std::size_t start, JsonNumberText& number);

// The value of a scanned number: without fraction or exponent a 64-bit integer when it fits
// (unsigned for non-negative), otherwise a 64-bit float; underflow reads as zero, a magnitude
// beyond the double range is refused.
struct JsonNumberValue {
    enum class Kind { Signed, Unsigned, Float };
    Kind kind = Kind::Float;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double d = 0;
};
JsonTextFault json_number_value(std::string_view text, const JsonNumberText& number, JsonNumberValue& value);

// The fault json_number_value would report for a scanned number, converting it only when its
// magnitude could be beyond the double range (every other scanned number reads).
JsonTextFault check_json_number_range(std::string_view text, const JsonNumberText& number);

}  // namespace qeb
