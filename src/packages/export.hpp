#pragma once
// Package export: one stored transcript, its audio files, chunk list and cached peaks into a
// ".qeb" file chosen in the save dialog.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/audio_chunks.hpp"
#include "store/transcript.hpp"

namespace qeb {
class DialogService;
}

namespace qeb::packages {

// The audio files to pack, in order: source_file_path, file_url, the text elements of
// channel_files' "channelPaths", then each chunk's file. A candidate counts when its trimmed text
// is not empty and something exists at its untrimmed text (links followed; a folder counts and
// fails later); exact duplicates are dropped. Texts are kept untrimmed.
std::vector<std::string> collect_audio_asset_paths(const store::Transcript& t,
                                                   const std::vector<store::AudioChunkRow>& chunks);

// "{stem of filename}.qeb", or "transcript.qeb" when the filename has no stem.
std::string default_package_file_name(std::string_view filename);

// The extension rule: "qeb" in any letter case stays; another last extension is replaced by
// "qeb"; a name without one gets ".qeb".
std::string with_qeb_extension(std::string_view chosen_path);

// The whole command. Returns the written path (invalid UTF-8 as U+FFFD), or none when the user
// cancelled. Throws qeb::Error with the command's failure texts. The package is written to a
// temporary file beside the target and renamed into place only when complete, so a failure
// leaves no partial package and an existing file untouched. When the extension rule changed
// the chosen name and a file of the new name exists (the dialog never asked about it), the
// package gets a free numbered name instead ("name_1.qeb").
std::optional<std::string> export_transcript_to_qeb_package(std::string_view transcript_id,
                                                            DialogService* dialogs);

}  // namespace qeb::packages
