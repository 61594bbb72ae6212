#pragma once
// Each transcript's set of audio chunk files (`audio_chunks`): paths and global times of the
// pieces a recording was cut into. The set is read whole and replaced whole; the store never
// creates, moves or deletes the files themselves.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qeb::store {

class Connection;

// The table and its transcriptId index, run as one batch before every operation (and by the
// database reset).
extern const char* const kCreateAudioChunksTable;

struct AudioChunkRow {
    std::string id;
    std::string transcript_id;
    std::int32_t channel_index = 0;  // -1: the mixed-down track
    std::int32_t chunk_index = 0;
    std::string file_path;
    double global_start_sec = 0;
    double global_end_sec = 0;
    double duration_sec = 0;
    std::optional<std::string> source_file;
    std::optional<std::string> created_at;
};

struct AudioChunkInsert {
    std::int32_t channel_index = 0;
    std::int32_t chunk_index = 0;
    std::string file_path;
    double global_start_sec = 0;
    double global_end_sec = 0;
    double duration_sec = 0;
    std::optional<std::string> source_file;
};

// One chunk: an object (first six keys required) or an array of exactly seven values; failures
// throw rr::ReaderError ("... expected struct AudioChunkInsert").
void read_value(const nlohmann::json& v, AudioChunkInsert& out);
// A list of chunks (the `chunks` argument).
std::vector<AudioChunkInsert> read_audio_chunk_inserts(const nlohmann::json& v);

// The JSON list of rows, each object with all ten keys in field order.
std::string audio_chunk_rows_json(const std::vector<AudioChunkRow>& rows);
// One chunk as an object with its seven keys in field order (sourceFile null when absent).
std::string audio_chunk_insert_json(const AudioChunkInsert& c);

// The transcript's chunks ordered by channel, then chunk index. When any listed file is gone
// the whole set is stale: it is deleted (files untouched), logged, and an empty list returned.
std::vector<AudioChunkRow> get_audio_chunks(std::string_view transcript_id);

// Replaces the transcript's set with `chunks` in one transaction: on any failure (a duplicate
// channel/chunk pair, for one) the previous set stays as it was.
void save_audio_chunks(std::string_view transcript_id, const std::vector<AudioChunkInsert>& chunks);

}  // namespace qeb::store
