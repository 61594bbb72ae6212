#pragma once
// The ".qeb" transcript package: a ZIP holding one entry per audio asset ("audio/NNN_<name>"),
// then "manifest.json", then "transcript.json". This header holds the three package records, the
// two JSON documents' writers and strict readers, and the naming of asset entries.
//
// Documents are written indented by two spaces with no final line break; records keep their
// declared key order, carried JSON values (words, paragraphs, ...) have their object keys in
// byte order at every depth. Readers are strict (see read_manifest) and every failure text ends
// with " at line L column C".

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/audio_chunks.hpp"
#include "waveform/peaks_dto.hpp"

namespace qeb::packages {

inline constexpr std::string_view kManifestEntry = "manifest.json";
inline constexpr std::string_view kTranscriptEntry = "transcript.json";
inline constexpr std::string_view kPackageKind = "qeb-package";
inline constexpr std::int32_t kManifestVersion = 1;
inline constexpr std::int32_t kPayloadVersion = 2;

struct QebPackageAsset {
    std::string original_path;  // `originalPath`
    std::string entry_path;     // `entryPath`
    std::string file_name;      // `fileName`
};

struct QebPackageManifest {
    std::string kind;
    std::int32_t version = 0;
    std::string created_at;
    std::optional<std::string> primary_audio_original_path;
    std::vector<QebPackageAsset> assets;
};

struct QebPackageTranscriptPayload {
    std::int32_t version = 0;
    std::string audio_path;
    std::vector<nlohmann::json> words;
    std::vector<nlohmann::json> paragraphs;
    std::optional<nlohmann::json> case_metadata;
    std::optional<std::string> scheduled_start_at;
    std::optional<double> duration;
    std::optional<std::vector<nlohmann::json>> selection_history;
    std::optional<std::vector<nlohmann::json>> checkpoints;
    std::optional<std::vector<nlohmann::json>> step_results;
    std::optional<std::string> status;
    std::optional<std::string> reviewer_status;
    std::optional<double> progress_percent;
    std::optional<nlohmann::json> channel_files;
    std::optional<nlohmann::json> activity_analysis;
    std::optional<std::vector<store::AudioChunkInsert>> audio_chunks;
    std::optional<waveform::WaveformPeaksDto> waveform_peaks;
    std::optional<nlohmann::json> channel_peaks;
};

// Serialised documents (UTF-8, indented, no final line break). Non-finite floats become null.
std::string write_manifest(const QebPackageManifest& m);
std::string write_payload(const QebPackageTranscriptPayload& p);

// Strict readers (throw JsonTextError from core/json.hpp). Records are JSON objects (or arrays of
// their member values in key order); keys are exact, unknown keys are skipped, a repeated key
// fails ("duplicate field `k`"), the first missing required key in key order fails ("missing
// field `k`"), integers must be integers within their width, nesting is limited to 127 levels.
// Payload members are all optional and take their defaults; `null` inside the peaks' `min` and
// `max` and for their `duration` reads as 0.0, since the writer turns non-finite values into null.
QebPackageManifest read_manifest(std::string_view text);
QebPackageTranscriptPayload read_payload(std::string_view text);

// What an importer accepts beyond the record's shape: the kind `kPackageKind` and a version of 0
// or more. Throws Error with the reason.
void check_manifest(const QebPackageManifest& m);

// A generous estimate of the memory that reading `text` into generic values takes (nodes,
// strings, containers), found by one pass over the text without building anything; any input
// is accepted. Lets a reader refuse a document whose values would need far more memory than its
// bytes (a long list of tiny values) before it builds them.
std::uint64_t estimated_tree_bytes(std::string_view text);

// Naming of the asset at `index` with the path text `path`.
struct AssetName {
    std::string file_name;   // the last component, or "audio.bin"
    std::string entry_path;  // "audio/NNN_<file_name with / and \ as _>"
};
AssetName name_asset(std::size_t index, std::string_view path);

}  // namespace qeb::packages
