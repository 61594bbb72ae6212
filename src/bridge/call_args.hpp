#pragma once
// Reading a call's argument text into the object the dispatcher extracts from.
//
// A word list is JSON text held in a string argument; escaped into the argument object it grows
// by a quarter and costs an escape on the page and an unescape here. The page may therefore send
// one such argument as a JSON value in its own right, named as the call's raw key: the member
// comes last, and everything after its ':' up to the object's closing '}' is taken as the
// argument's text, byte for byte, without being parsed here. Whoever reads the text checks it
// (the store refuses a malformed word list with its own message); since the span reaches to the
// end, nothing in it can add or change another argument.

#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace qeb::bridge {

// Top-level key -> the first key repeated inside its value (or the key itself when it is given
// twice). Declared arguments with an entry are refused.
using Duplicates = std::map<std::string, std::string, std::less<>>;

// Reads `args_json` with the bounded reader, noting repeated keys per top-level member. With a
// `raw_key`, the text must be an object; its member of that key, when present, becomes a string
// holding the member's text as described above, moved out of `args_json` (left emptied). Throws
// JsonTextError (or JsonDepthError) on unreadable text.
nlohmann::json read_call_arguments(std::string& args_json, std::string_view raw_key, Duplicates& duplicates);

}  // namespace qeb::bridge
