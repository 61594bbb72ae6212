#pragma once
// Reader of FLS session files: XML-like text describing a recorded court session. It is lenient
// pattern matching, not an XML parser: it looks for a few elements by name, never fails on
// malformed markup, and leaves a fact empty when its element is missing.
//
// The matching is a hand-written linear scanner. A backtracking regex engine recurses once per
// character of a lazy "(.*?)" group, so a description of a few hundred KB would overflow the
// stack and take the whole program down.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::audio {

struct FlsMetadata {
    std::optional<std::string> case_number;  // never read from the file
    std::optional<std::string> magistrate;
    std::optional<std::string> prosecutor;
    std::optional<std::string> clerk;
    std::optional<std::string> monitor;
    std::optional<std::string> location;
    std::optional<std::string> session_date;
    std::optional<std::string> matter;
    std::vector<std::string> charges;
    std::optional<std::string> recorded_at;
};

// Content of the first element `name` in `text`: an opening "<name", anything up to the first
// ">" (attributes, line breaks included), then the shortest content up to the next "</name>",
// trimmed of Unicode white space. None when there is no such element. Case-sensitive; note that
// "<date" also opens "<dateline ...>".
std::optional<std::string> extract_xml_tag(std::string_view text, std::string_view name);

// The facts of a session file's text.
FlsMetadata parse_fls_text(std::string_view text);

// Reads the whole file as UTF-8 and parses it. Throws qeb::Error
// "Failed to read FLS file: {system error text}" (or "... not a regular file", "... the file is
// larger than 16 MB", "... stream did not contain valid UTF-8").
FlsMetadata parse_fls_file(const std::string& path);

// JSON object with the keys in byte order: case_number, charges, clerk, location, magistrate,
// matter, monitor, prosecutor, recorded_at, session_date (null for a missing fact).
std::string to_json(const FlsMetadata& m);

}  // namespace qeb::audio
