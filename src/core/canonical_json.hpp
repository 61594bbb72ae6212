#pragma once
// Stored JSON text rewritten in the form write_json gives a generic value (objects with their
// members in byte order of the keys, compact, numbers and strings as the writer writes them),
// without building a document tree: a transcript's word list is several megabytes of small
// objects, and a tree of it costs many times its size and most of a cloud push's time.
//
// The result is exactly write_json(JsonPull(text).read_value()) after finish(): the same
// acceptance rules (strict JSON, valid UTF-8, depth limit, number range) and the same output,
// repeated keys keeping their last value. Anything the reader refuses gives nullopt.

#include <optional>
#include <string>
#include <string_view>

namespace qeb {

// Appends the canonical text of `text` to `out`; false (and `out` as it was) when `text` is not
// exactly one JSON value.
bool append_canonical_json(std::string& out, std::string_view text);

std::optional<std::string> canonical_json(std::string_view text);

}  // namespace qeb
