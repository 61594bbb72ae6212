#pragma once

#include <string>
#include <string_view>

namespace qeb {

// A random (version 4) UUID, hyphenated lower case: "1b4e28ba-2fa1-4d2e-883f-0016d3cca427".
std::string new_uuid_v4();

// A transcript id names the transcript's working folder, so it must be one plain folder name:
// not empty, not "." or "..", without "/" or NUL. Real ids are UUIDs or "boost_<ms>".
bool is_plain_transcript_id(std::string_view id);

// The refusal text for any other id.
inline constexpr std::string_view kInvalidTranscriptIdText =
    "Invalid transcript id: it must be a single folder name (not empty, not \".\" or \"..\", without \"/\")";

}  // namespace qeb
