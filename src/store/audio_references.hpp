#pragma once
// The audio files the stored transcripts name: what the local file server may hand the page
// beyond the program's own folders (imported recordings lie wherever the user keeps them).

#include <string>
#include <vector>

namespace qeb::store {

// Every path a transcript names for its audio, as stored: the file address, the source file,
// every text in its channel files and channel settings, and each chunk's file and source file.
// Empty values are left out. Throws like open_db when there is no database.
std::vector<std::string> referenced_audio_paths();

}  // namespace qeb::store
