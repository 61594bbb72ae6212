#pragma once
// Files dropped on the window arrive as a "text/uri-list" (RFC 2483). The page's DOM File
// objects carry no path, so the shell hands the page these absolute paths instead.

#include <string>
#include <string_view>
#include <vector>

namespace qeb::shell {

// The event that carries dropped paths to the page; payload {"paths": [...]}.
inline constexpr std::string_view kFilesDroppedEvent = "qeb:files-dropped";

// Local file URLs of the list as absolute paths, in order. Comment lines ("#..."), blank lines
// and URLs that name no local file (other schemes, other hosts) are skipped. Lines may end in
// CRLF or LF.
std::vector<std::string> uri_list_to_paths(std::string_view uri_list);

}  // namespace qeb::shell
