#pragma once
// Package (".qeb") paths named on the command line. The program takes no options: arguments
// that start with "-" are ignored, local URLs become paths, anything else ending in ".qeb" is
// taken as written.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::shell {

// The arguments after the program's own name, scanned in order; exact duplicates are dropped
// (the first keeps its place). Arguments that are not valid UTF-8 are skipped: they could not
// be handed to the page intact.
std::vector<std::string> scan_qeb_open_paths(std::span<const std::string> args);

// The local path a URL names: an absolute URL with a hierarchical path and no host or the host
// "localhost" (in practice a file URL). Segments are percent-decoded, dot segments resolved,
// query and fragment dropped; bytes that are not UTF-8 become U+FFFD. None for anything else:
// not a URL, another host, an opaque path.
std::optional<std::string> local_url_to_path(std::string_view arg);

// "%41" -> "A"; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view s);

}  // namespace qeb::shell
