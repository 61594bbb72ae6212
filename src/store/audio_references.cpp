/*
 * Gathers the audio paths named in the transcripts table and the chunks table into one list, over
 * a single connection. Both tables are created first where missing, so that neither SELECT fails
 * on a new database. Values are appended as they are read, so a path named twice appears twice.
 */
#include "store/audio_references.hpp"

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "store/audio_chunks.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

namespace qeb::store {
namespace {

// The channel columns are JSON whose shape has changed over time ({allMixPath, channelPaths},
// per-channel settings with a `path`, ...): every text in them counts.
void collect_texts(const nlohmann::json& v, std::vector<std::string>& out) {
    // Walks the values and ignores keys, numbers and booleans: {"allMixPath": "a.wav",
    // "channelPaths": ["b.wav", ""]} adds a.wav and b.wav.
    if (v.is_string()) {
        if (const auto& s = v.get_ref<const std::string&>(); !s.empty()) out.push_back(s);
    } else if (v.is_array() || v.is_object()) {
        for (const auto& item : v) collect_texts(item, out);
    }
}

void add_text(std::optional<std::string_view> s, std::vector<std::string>& out) {
    if (s && !s->empty()) out.emplace_back(*s);
}

}  // namespace

std::vector<std::string> referenced_audio_paths() {
    Connection conn = open_db();
    ensure_transcripts_table(conn);
    conn.exec_batch(kCreateAudioChunksTable);
    std::vector<std::string> out;
    {
        Statement st = conn.prepare(
            "SELECT file_url, source_file_path, channel_files, channel_config FROM simple_transcripts");
        while (st.step()) {
            add_text(st.get_opt_text(0), out);
            add_text(st.get_opt_text(1), out);
            for (int col : {2, 3})
                if (auto text = st.get_opt_text(col))
                    if (auto v = try_parse_json(*text)) collect_texts(*v, out);
        }
    }
    Statement st = conn.prepare("SELECT filePath, sourceFile FROM audio_chunks");
    while (st.step()) {
        add_text(st.get_opt_text(0), out);
        add_text(st.get_opt_text(1), out);
    }
    return out;
}

}  // namespace qeb::store
