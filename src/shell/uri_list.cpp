/*
 * Turns a dropped URI list into local paths, cutting one line at a time off the front, trimming it
 * and passing file URLs to local_url_to_path.
 */
#include "shell/uri_list.hpp"

#include "core/paths.hpp"
#include "shell/open_paths.hpp"

namespace qeb::shell {

std::vector<std::string> uri_list_to_paths(std::string_view uri_list) {
    std::vector<std::string> out;
    while (!uri_list.empty()) {
        const auto nl = uri_list.find('\n');
        std::string_view line = uri_list.substr(0, nl);
        // Without a newline the remainder becomes empty, which ends the loop after this line.
        uri_list = nl == std::string_view::npos ? std::string_view() : uri_list.substr(nl + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        if (line.empty() || line.front() == '#') continue;
        if (line.size() < 5 || ascii_lower(line.substr(0, 5)) != "file:") continue;
        if (auto path = local_url_to_path(line)) out.push_back(std::move(*path));
    }
    return out;
}

}  // namespace qeb::shell
