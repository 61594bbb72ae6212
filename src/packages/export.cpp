/*
 * Exports one transcript as a ZIP package holding its audio files, a manifest and a JSON payload.
 * The database rows are read first, then the assets are collected, the user picks a target, and
 * the entries are streamed into an atomic output that is committed only after the archive is
 * closed. Unreadable JSON columns and missing audio files are left out without stopping the
 * export, whereas a listed asset that cannot be read ends it. The manifest follows the assets
 * because it records the entry names given to them.
 */
#include "packages/export.hpp"

#include "core/atomic_output.hpp"
#include "core/dialogs.hpp"
#include "core/error.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"
#include "core/atomic_output.hpp"
#include "packages/package_format.hpp"
#include "packages/zip_writer.hpp"
#include "store/db.hpp"
#include "store/sqlite.hpp"
#include "waveform/peaks_store.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qeb::packages {

namespace {

using json = nlohmann::json;

// A stored JSON column read with the strict reader (nesting bounded); anything unreadable is
// absent.
std::optional<json> parse_column(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        JsonPull p(*text);
        json v = p.read_value();
        p.finish();
        return v;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Valid JSON of another type, such as an object, counts as absent too. An empty array stays
// present, so the payload can tell it from a missing column.
std::optional<std::vector<json>> parse_array_column(const std::optional<std::string>& text) {
    auto v = parse_column(text);
    if (!v || !v->is_array()) return std::nullopt;
    return std::vector<json>(v->begin(), v->end());
}

// The NUL check matters because c_str() would end at that byte and stat would test a different,
// shorter path. stat follows symbolic links, so a link whose target is gone counts as not
// existing.
bool path_exists(const std::string& p) {
    if (p.find('\0') != std::string::npos) return false;
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

bool is_directory(const std::string& p) {
    if (p.empty() || p.find('\0') != std::string::npos) return false;
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path text ("/rec/a.mp3" -> "/rec", "a.mp3" -> "").
std::string folder_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    // A bare file name has no folder; the empty result then fails is_directory, and the dialog
    // gets no start folder.
    if (slash == std::string_view::npos) return {};
    // A file directly under the root keeps "/", since cutting at the slash would leave nothing.
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// Where the last component's name begins.
std::size_t name_start(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? 0 : slash + 1;
}

// A column that is absent or unreadable leaves its payload field at the default, so one damaged
// column does not block the export of the others.
QebPackageTranscriptPayload fill_payload(const store::Transcript& t, const std::vector<store::AudioChunkRow>& rows,
                                         const std::string& primary) {
    QebPackageTranscriptPayload p;
    p.version = kPayloadVersion;
    p.audio_path = primary;
    if (auto words = parse_array_column(t.raw_json)) p.words = std::move(*words);
    if (auto paras = parse_array_column(t.paragraphs_json)) p.paragraphs = std::move(*paras);
    p.case_metadata = parse_column(t.case_metadata);
    p.scheduled_start_at = t.scheduled_start_at;
    p.duration = t.duration;
    p.selection_history = parse_array_column(t.selection_history_json);
    p.checkpoints = parse_array_column(t.checkpoints_json);
    p.step_results = parse_array_column(t.step_results);
    p.status = t.status;
    p.reviewer_status = t.reviewer_status;
    p.progress_percent = t.progress_percent;
    p.channel_files = parse_column(t.channel_files);
    p.activity_analysis = parse_column(t.activity_analysis);
    std::vector<store::AudioChunkInsert> chunks;
    chunks.reserve(rows.size());
    for (const auto& r : rows)
        chunks.push_back({r.channel_index, r.chunk_index, r.file_path, r.global_start_sec, r.global_end_sec,
                          r.duration_sec, r.source_file});
    p.audio_chunks = std::move(chunks);
    // Peaks are optional in a package: a failure to load them only leaves the field unset.
    try {
        p.waveform_peaks = waveform::get_waveform_peaks(t.id);
    } catch (const std::exception&) {
        p.waveform_peaks.reset();
    }
    // An empty object carries no peaks and is treated like a missing column.
    if (auto cp = parse_column(t.channel_peaks_json); cp && cp->is_object() && !cp->empty())
        p.channel_peaks = std::move(cp);
    return p;
}

// Writes one asset's bytes as an entry, streaming the file.
void write_asset(ZipWriter& zip, const std::string& path, const std::string& entry) {
    // Regular files only: a FIFO would hang the export, /dev/zero would never end.
    InputFile in = path.find('\0') == std::string::npos ? open_input_file(path) : InputFile{{}, 0, ENOENT};
    if (!in.ok()) throw Error("Failed to read asset " + path + ": " + file_error_text(in.err));
    const int fd = in.fd.get();
    // Known too large before anything is read.
    if (in.size > kMaxEntryBytes)
        throw Error("Failed to write package bytes: " + std::string(kLargeFileText));
    try {
        zip.start_entry(entry);
    } catch (const ZipWriteError& e) {
        throw Error(std::string("Failed to write package entry: ") + e.what());
    }
    // One buffer of 1 MiB serves the whole file, so memory use does not grow with the length of
    // the recording.
    std::vector<char> buf(1 << 20);
    for (;;) {
        const ssize_t n = ::read(fd, buf.data(), buf.size());
        if (n < 0) {
            // A signal interrupted the read before any data arrived; the same read is simply tried
            // again.
            if (errno == EINTR) continue;
            throw Error("Failed to read asset " + path + ": " + io_error_message(errno));
        }
        // Zero bytes mean end of file. The loop relies on this and not on the size taken at
        // opening.
        if (n == 0) break;
        try {
            zip.write(buf.data(), static_cast<std::size_t>(n));
        } catch (const ZipWriteError& e) {
            throw Error(std::string("Failed to write package bytes: ") + e.what());
        }
    }
    // The entry has to be finished before the next one starts; an empty file reaches this point
    // without a single write.
    try {
        zip.finish_entry();
    } catch (const ZipWriteError& e) {
        throw Error(std::string("Failed to write package bytes: ") + e.what());
    }
}

// Counterpart of write_asset for text already in memory. The two prefixes let the message tell a
// failed start from a failed write.
void write_document(ZipWriter& zip, std::string_view entry, const std::string& text, const char* start_text,
                    const char* write_text) {
    try {
        zip.start_entry(entry);
    } catch (const ZipWriteError& e) {
        throw Error(std::string(start_text) + e.what());
    }
    try {
        zip.write(text.data(), text.size());
        zip.finish_entry();
    } catch (const ZipWriteError& e) {
        throw Error(std::string(write_text) + e.what());
    }
}

// A free name "stem_N.ext" beside `path` (the dialog confirmed only the name it showed).
std::string free_numbered_name(const std::string& path) {
    const std::size_t ns = name_start(path);
    const std::size_t dot = path.rfind('.');
    // The dot must lie after the first character of the name. In "/a.b/talk" it belongs to the
    // folder and in "/d/.qeb" it opens the name, so neither has an extension. For "/d/talk.qeb"
    // the name starts at 3 and the dot is at 7, which gives "/d/talk_1.qeb".
    const bool has_ext = dot != std::string::npos && dot > ns;
    const std::string base = has_ext ? path.substr(0, dot) : path;
    const std::string ext = has_ext ? path.substr(dot) : std::string();
    for (int n = 1; n < 100000; ++n) {
        std::string candidate = base + "_" + std::to_string(n) + ext;
        if (!path_exists(candidate)) {
            struct stat st{};
            // stat reports a dangling symbolic link as missing, but the name is still taken; lstat
            // looks at the link itself, so only a name with no entry at all is returned.
            if (::lstat(candidate.c_str(), &st) != 0) return candidate;
        }
    }
    return path;
}

}  // namespace

// The order here sets the order of the assets in the package: source file, file URL, channel
// files, then chunks.
std::vector<std::string> collect_audio_asset_paths(const store::Transcript& t,
                                                   const std::vector<store::AudioChunkRow>& chunks) {
    std::vector<std::string> out;
    // Takes a path only when it is not blank, exists and is new. Duplicates are found by comparing
    // exact text, so two spellings of one file both stay, while a source path repeated as a chunk
    // path is stored once.
    auto consider = [&out](const std::string& candidate) {
        if (trim_unicode_ws(candidate).empty()) return;
        if (!path_exists(candidate)) return;
        for (const auto& have : out)
            if (have == candidate) return;
        out.push_back(candidate);
    };
    if (t.source_file_path) consider(*t.source_file_path);
    if (t.file_url) consider(*t.file_url);
    // The column is free-form JSON, so each level is checked by type before use, and entries that
    // are not strings are passed over.
    if (auto cf = parse_column(t.channel_files); cf && cf->is_object()) {
        auto it = cf->find("channelPaths");
        if (it != cf->end() && it->is_array())
            for (const auto& e : *it)
                if (e.is_string()) consider(e.get<std::string>());
    }
    for (const auto& c : chunks) consider(c.file_path);
    return out;
}

std::string default_package_file_name(std::string_view filename) {
    const auto stem = file_stem(filename);
    // A name without a usable stem falls back to "transcript.qeb".
    return (stem && !stem->empty() ? *stem : std::string("transcript")) + ".qeb";
}

std::string with_qeb_extension(std::string_view chosen) {
    std::string path(chosen);
    const std::size_t ns = name_start(path);
    const std::size_t dot = path.rfind('.');
    // The same dot rule as in free_numbered_name. "talk.QEB" is kept as typed, "talk.docx" becomes
    // "talk.qeb", "talk" becomes "talk.qeb", and ".qeb" counts as a name without extension and
    // becomes ".qeb.qeb".
    if (dot != std::string::npos && dot > ns) {
        if (ascii_lower(std::string_view(path).substr(dot + 1)) == "qeb") return path;
        return path.substr(0, dot) + ".qeb";
    }
    return path + ".qeb";
}

// Returns the path of the written package, or none when the user cancels the dialog; every failure
// is thrown. Nothing is created on disk before the target is known.
std::optional<std::string> export_transcript_to_qeb_package(std::string_view transcript_id,
                                                            DialogService* dialogs) {
    store::Transcript t;
    std::vector<store::AudioChunkRow> rows;
    {
        store::Connection conn = store::open_db();  // its text passes unchanged
        try {
            store::Statement st = conn.prepare(store::kSelectTranscriptById);
            st.bind_text(1, transcript_id);
            st.expect_row();
            t = store::read_transcript_row(st);
        } catch (const std::exception& e) {
            throw Error(std::string("Failed to load transcript: ") + e.what());
        }
        // Outside the try above, so an error from the chunk query keeps its own text. The block
        // then closes the connection, which is not held open while the dialog waits for the user.
        rows = store::get_audio_chunks(t.id);
    }
    const std::vector<std::string> assets = collect_audio_asset_paths(t, rows);
    // The transcript's own paths win by being set, without a check that the file exists, so the
    // primary path may name a file that is not among the assets. The first asset serves only when
    // neither path is set.
    std::string primary;
    if (t.source_file_path) primary = *t.source_file_path;
    else if (t.file_url) primary = *t.file_url;
    else if (!assets.empty()) primary = assets.front();
    else throw Error("No source audio path found on transcript");

    if (dialogs == nullptr) throw Error("Save dialog is not available");
    SaveDialogOptions opts;
    opts.suggested_name = default_package_file_name(t.filename);
    opts.filters.push_back({"QEB package", {"qeb"}});
    if (const std::string folder = folder_of(primary); is_directory(folder)) opts.start_folder = folder;
    const std::optional<std::string> chosen = dialogs->save_file(opts);
    if (!chosen) return std::nullopt;
    std::string target = with_qeb_extension(*chosen);
    // The dialog asked about overwriting only the name it returned. If "talk.mp3" was chosen and
    // became "talk.qeb", an existing file of that name was never confirmed, so "talk_1.qeb" is
    // used. An unchanged name is kept even if it exists.
    if (target != *chosen && path_exists(target)) target = free_numbered_name(target);

    // Built after the dialog, so a cancelled export does not parse the columns or load peaks.
    QebPackageTranscriptPayload payload = fill_payload(t, rows, primary);

    // Held in an optional so that construction can sit inside the try while the object lives on.
    // It is declared before the ZIP writer and therefore destroyed after it, which keeps the
    // descriptor valid for the writer's whole life.
    std::optional<AtomicOutput> out;
    try {
        out.emplace(target);
    } catch (const std::exception& e) {
        throw Error(std::string("Failed to create package: ") + io_error_message(e));
    }
    std::optional<ZipWriter> zip;
    try {
        zip.emplace(ZipWriter::to_fd(out->fd(), std::chrono::system_clock::now()));
    } catch (const ZipWriteError& e) {
        throw Error(std::string("Failed to create package: ") + e.what());
    }
    QebPackageManifest manifest;
    manifest.kind = std::string(kPackageKind);
    manifest.version = kManifestVersion;
    manifest.primary_audio_original_path = primary;
    // The index goes into the naming together with the path. Each manifest record ties the
    // original path to its entry, and the names are moved out only after write_asset has used
    // them.
    for (std::size_t i = 0; i < assets.size(); ++i) {
        AssetName name = name_asset(i, assets[i]);
        write_asset(*zip, assets[i], name.entry_path);
        manifest.assets.push_back({assets[i], std::move(name.entry_path), std::move(name.file_name)});
    }
    manifest.created_at = rfc3339_now();
    write_document(*zip, kManifestEntry, write_manifest(manifest), "Failed to start manifest entry: ",
                   "Failed to write manifest: ");
    write_document(*zip, kTranscriptEntry, write_payload(payload), "Failed to start transcript entry: ",
                   "Failed to write transcript payload: ");
    try {
        // The order matters: closing completes the archive, and only then may the commit put it in
        // place. An exception at an earlier step leaves without reaching the commit.
        zip->close();
        out->commit();
    } catch (const std::exception& e) {
        throw Error(std::string("Failed to finalize package: ") + io_error_message(e));
    }
    // Reports the final target, which may differ from the name picked in the dialog, as valid
    // UTF-8.
    return lossy_utf8(target);
}

}  // namespace qeb::packages
