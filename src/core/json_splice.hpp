#pragma once
// A change to a long JSON array made on its text: the elements around the change keep their
// exact bytes, so a stored word list of megabytes is edited without building a tree of it.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb {

// Where each top-level element of a JSON array lies in `text` (white space around it excluded).
struct JsonSpan {
    std::size_t begin = 0;
    std::size_t end = 0;
};
class JsonPull;
// Reads one element where it starts, consuming exactly that element (instead of skipping it): a
// caller that needs something of every element gets it from the one scan.
using JsonElementReader = std::function<void(JsonPull&)>;

// Throws JsonTextError when `text` is not JSON, and qeb::Error("not a list") when it is JSON
// but not an array; with `read`, whatever it throws.
std::vector<JsonSpan> json_array_spans(std::string_view text, const JsonElementReader& read = nullptr);

// `array` with its elements [start, start + delete_count) replaced by the elements of
// `inserted` (the text of a JSON array), written compactly: "[" elements joined by "," "]".
// Each element keeps its bytes, so for compact texts the result is what a compact writer gives
// for the new list. Throws qeb::Error with a reason when either text is not a JSON array or the
// range does not lie inside the array. `read_array` and `read_inserted`, when given, read each
// element of either text in order (their failures are reported as the texts' own).
std::string splice_json_array(std::string_view array, std::size_t start, std::size_t delete_count,
                              std::string_view inserted, const JsonElementReader& read_array = nullptr,
                              const JsonElementReader& read_inserted = nullptr);

}  // namespace qeb
