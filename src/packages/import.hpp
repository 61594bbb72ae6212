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
// than the free space or than the unpack cap below are refused before or while writing; an
// entry named by several assets is written once and shared by them; temporary files never
// outlive a failure. A package holding "manifest.json" or "transcript.json" twice is refused,
// as is a manifest of another kind or a negative version, and a package of more entries than
// any real one has (kMaxZipEntries). The work grows in step with the entries: thousands of
// files of one name each take the next free number without rereading the earlier ones, and
// one unpacked file is open at a time.

#include <cstdint>
#include <string>

namespace qeb::bridge {
struct AppContext;
}

namespace qeb::packages {

// Caps on the two JSON documents: their text, and the estimated memory their values take once
// read (so a short text of many tiny values cannot take gigabytes); together they keep an
// import under about 512 MB. A transcript of a long hearing needs a few megabytes of each
// (the tree cap admits over 400,000 words).
inline constexpr std::uint64_t kMaxManifestBytes = 16ull << 20;
inline constexpr std::uint64_t kMaxTranscriptBytes = 64ull << 20;
inline constexpr std::uint64_t kMaxDocumentTreeBytes = 384ull << 20;
// The larger of the two text caps.
inline constexpr std::uint64_t kMaxDocumentBytes = kMaxTranscriptBytes;

// What the assets of one package may unpack to in all: 16 times the package's own size (audio
// hardly compresses) plus this allowance for small packages. Each entry is written once, however
// many assets name it.
inline constexpr std::uint64_t kUnpackRatio = 16;
inline constexpr std::uint64_t kUnpackAllowanceBytes = 256ull << 20;

// The whole command; returns the new transcript's id, throws qeb::Error with its failure texts.
std::string open_transcript_from_qeb_package(bridge::AppContext& app, const std::string& qeb_path);

}  // namespace qeb::packages
