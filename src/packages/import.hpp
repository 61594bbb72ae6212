#pragma once
// Package import: a ".qeb" package into a new transcript. The audio is unpacked into the hidden
// folder ".{stem}_qeb_assets" beside the package, the transcript is created through the audio
// import, and the package's texts, review state, peaks and chunk list are written to it.
//
// Hostile packages: nothing is written outside the extraction folder (only the final name
// component of an asset's `fileName` is used, the folder itself must be a real folder, files are
// created relative to it without following links); each file is written to a new temporary file
// and renamed into place without replacing anything: a file of that name with the same bytes is
// reused, a different one (or a link) makes the new file take a numbered name; entries declaring
// more than a package entry can hold, entries longer than declared, and sets of assets larger
// than the free space are refused before or while writing; temporary files never outlive a
// failure.

#include <cstdint>
#include <string>

namespace qeb::bridge {
struct AppContext;
}

namespace qeb::packages {

// Cap on each of the two JSON documents.
inline constexpr std::uint64_t kMaxDocumentBytes = 256ull << 20;

// The whole command; returns the new transcript's id, throws qeb::Error with its failure texts.
std::string open_transcript_from_qeb_package(bridge::AppContext& app, const std::string& qeb_path);

}  // namespace qeb::packages
