#include "store/transcript_list.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <mutex>
#include <vector>

#include "core/json.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/sqlite.hpp"

namespace qeb::store {

namespace {

// One connection kept open only to ask SQLite whether anyone committed since the last question
// ("PRAGMA data_version" counts the commits of every other connection). It never writes after
// opening. A database file replaced underneath (the reset deletes it) is noticed by its inode,
// and the connection reopened under a new generation.
struct VersionWatch {
    std::mutex mu;
    Connection conn;
    dev_t dev = 0;
    ino_t ino = 0;
    std::uint64_t generation = 0;
};

VersionWatch& version_watch() {
    static VersionWatch watch;
    return watch;
}

struct FileId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FileId&) const = default;
};

std::optional<FileId> current_db_file() {
    std::error_code ec;
    const std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    const auto root = find_project_root(cwd);
    if (!root) return std::nullopt;
    struct stat st;
    if (::stat(database_path(*root).c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

enum class Kind { Text, OptText, OptF64, OptI32 };

struct SummaryField {
    const char* key;
    const char* column;
    Kind kind;
};

// The fields the list shows, in the record's key order. Word lists, texts, peaks and logs stay out.
constexpr SummaryField kSummaryFields[] = {
    {"id", "id", Kind::Text},
    {"filename", "filename", Kind::Text},
    {"status", "status", Kind::Text},
    {"createdAt", "created_at", Kind::Text},
    {"errorMessage", "error_message", Kind::OptText},
    {"duration", "duration", Kind::OptF64},
    {"fileUrl", "file_url", Kind::OptText},
    {"sourceFilePath", "source_file_path", Kind::OptText},
    {"wordCountInitial", "word_count_initial", Kind::OptI32},
    {"wordCountFinal", "word_count_final", Kind::OptI32},
    {"stepResults", "step_results", Kind::OptText},
    {"channelFiles", "channel_files", Kind::OptText},
    {"chunkProgress", "chunk_progress", Kind::OptText},
    {"totalAiCostUsd", "total_ai_cost_usd", Kind::OptF64},
    {"totalInputTokens", "total_input_tokens", Kind::OptI32},
    {"totalOutputTokens", "total_output_tokens", Kind::OptI32},
};

// The listed fields, ordered as the list reads them. The list's query is answered from this index
// alone: the table's rows hold megabytes of words before some listed columns, and reading past
// them costs far more than the listed fields themselves.
std::string summary_index() {
    std::string sql = "CREATE INDEX IF NOT EXISTS transcript_list_fields ON simple_transcripts(created_at";
    for (const SummaryField& f : kSummaryFields) {
        if (std::string_view(f.column) == "created_at") continue;
        sql += ", ";
        sql += f.column;
    }
    sql += ")";
    return sql;
}

std::string summary_select() {
    std::string sql = "SELECT ";
    bool first = true;
    for (const SummaryField& f : kSummaryFields) {
        if (!first) sql += ", ";
        first = false;
        sql += f.column;
    }
    sql += " FROM simple_transcripts ORDER BY created_at DESC";
    return sql;
}

// Writes column `i` as field `f`; false when the stored value does not fit (written as null).
bool write_field(const Statement& st, int i, const SummaryField& f, JsonWriter& w) {
    const StorageClass c = st.column_class(i);
    w.key(f.key);
    if (c == StorageClass::Null) {
        w.null();
        return f.kind != Kind::Text;
    }
    switch (f.kind) {
        case Kind::Text:
        case Kind::OptText:
            if (auto text = st.try_text(i)) {
                w.string(*text);
                return true;
            }
            break;
        case Kind::OptF64:
            if (c == StorageClass::Integer || c == StorageClass::Real) {
                w.f64(st.get_f64(i));
                return true;
            }
            break;
        case Kind::OptI32:
            if (c == StorageClass::Integer) {
                const std::int64_t v = st.get_i64(i);
                if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max()) {
                    w.i64(v);
                    return true;
                }
            }
            break;
    }
    w.null();
    return false;
}

void write_summary_row(const Statement& st, JsonWriter& w) {
    w.begin_object();
    std::string unfit;
    int i = 0;
    for (const SummaryField& f : kSummaryFields) {
        if (!write_field(st, i++, f, w)) {
            if (!unfit.empty()) unfit += ", ";
            unfit += f.key;
        }
    }
    if (!unfit.empty()) w.key("rowProblem").string("Stored values of an unexpected type: " + unfit);
    w.end_object();
}

}  // namespace

std::string store_version() {
    VersionWatch& watch = version_watch();
    std::lock_guard lock(watch.mu);
    const std::optional<FileId> file = current_db_file();
    if (!watch.conn.is_open() || !file || !(*file == FileId{watch.dev, watch.ino})) {
        watch.conn.close();
        Connection conn = open_db();
        ensure_transcripts_table(conn);
        conn.exec_batch(summary_index().c_str());
        const std::optional<FileId> opened = current_db_file();
        watch.dev = opened ? opened->dev : 0;
        watch.ino = opened ? opened->ino : 0;
        watch.conn = std::move(conn);
        ++watch.generation;
    }
    Statement st = watch.conn.prepare("PRAGMA data_version");
    st.expect_row();
    return std::to_string(watch.generation) + "." + std::to_string(st.get_i64(0));
}

std::string get_transcript_list_json(std::optional<std::string_view> known_version) {
    // Taken before the rows: a write landing in between changes the next version, so the next
    // refresh reads again and nothing is missed.
    const std::string version = store_version();
    JsonWriter w;
    w.begin_object();
    w.key("version").string(version);
    w.key("transcripts");
    if (known_version && *known_version == version) {
        w.null();
    } else {
        Connection conn = open_db();
        ensure_transcripts_table(conn);
        static const std::string select = summary_select();
        Statement st = conn.prepare(select);
        w.begin_array();
        while (st.step()) write_summary_row(st, w);
        w.end_array();
    }
    w.end_object();
    return std::move(w).take();
}

}  // namespace qeb::store
