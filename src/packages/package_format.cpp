/*
 * Turns a package's two JSON documents into text and back. Writing walks a record once and hands
 * each member to a JsonWriter, with null for an empty optional. Reading is driven by tables:
 * read_manifest and read_payload list PField rows whose readers refer into a local record, and
 * read_struct pulls the text through those rows, filling the record in place. The order of the
 * rows is also the order of positions when a record comes as an array, so a table must keep the
 * order its writer uses. check_manifest, estimated_tree_bytes and name_asset stand apart and share
 * no state with the readers.
 */
#include "packages/package_format.hpp"

#include "core/json.hpp"
#include "core/paths.hpp"
#include "core/record_reader.hpp"

#include <cstdio>
#include <functional>
#include <span>

namespace qeb::packages {

namespace {

using json = nlohmann::json;

// ---- writing --------------------------------------------------------------------------------

void write_json_list(JsonWriter& w, const std::vector<json>& list) {
    w.begin_array();
    for (const auto& v : list) w.value(v);
    w.end_array();
}

// An empty optional and an empty list stay distinct in the text, null against [], and
// optional_generic_list reads them back the same way.
void write_opt_json_list(JsonWriter& w, const std::optional<std::vector<json>>& list) {
    if (list) write_json_list(w, *list);
    else w.null();
}

// A stored JSON null and an empty optional look alike in the text, and generic reads both back as
// empty.
void write_opt_value(JsonWriter& w, const std::optional<json>& v) {
    if (v) w.value(*v);
    else w.null();
}

void write_opt_text(JsonWriter& w, const std::optional<std::string>& v) {
    if (v) w.string(*v);
    else w.null();
}

void write_opt_f64(JsonWriter& w, const std::optional<double>& v) {
    if (v) w.f64(*v);
    else w.null();
}

// Keeps the order of read_chunk's table. sourceFile is written even when it is empty, so each
// chunk carries the same keys.
void write_chunk(JsonWriter& w, const store::AudioChunkInsert& c) {
    w.begin_object();
    w.key("channelIndex").i64(c.channel_index);
    w.key("chunkIndex").i64(c.chunk_index);
    w.key("filePath").string(c.file_path);
    w.key("globalStartSec").f64(c.global_start_sec);
    w.key("globalEndSec").f64(c.global_end_sec);
    w.key("durationSec").f64(c.duration_sec);
    w.key("sourceFile");
    write_opt_text(w, c.source_file);
    w.end_object();
}

void write_peaks(JsonWriter& w, const waveform::WaveformPeaksDto& p) {
    w.begin_object();
    w.key("bins").i64(p.bins);
    w.key("duration").f64(p.duration);
    w.key("min").f32_list(p.min);
    w.key("max").f32_list(p.max);
    w.end_object();
}

// ---- reading --------------------------------------------------------------------------------

using Read = std::function<void(JsonPull&)>;

// One row of a record's table: the key, whether an object must hold it, and the reader that stores
// its value. `required` plays no part when the record comes as an array.
struct PField {
    std::string_view key;
    bool required;
    Read read;
};

// Reads a generic value and hands it to the common typed reader; its failure text gets the
// position of the value's last character.
template <class T>
Read leaf(T& out) {
    // The closure keeps a reference to `out`, so the record must outlive its table. The tables
    // here are locals that have done their work before the record is returned.
    return [&out](JsonPull& p) {
        const json v = p.read_value();
        try {
            rr::read_value(v, out);
        } catch (const rr::ReaderError& e) {
            p.fail(e.what());
        }
    };
}

// Reads the wrong value in full so that describe can name it, which puts the failure at the
// value's end, as in leaf. Callers go on to begin_array without a check, so this must not return.
[[noreturn]] void fail_type_here(JsonPull& p, std::string_view expected) {
    const json v = p.read_value();
    std::string m = "invalid type: " + rr::describe(v) + ", expected ";
    m += expected;
    p.fail(m);
}

// Carried generic values are moved into the record as they are read, never copied: a large
// payload is held as one tree, not two.
Read generic(std::optional<json>& out) {
    return [&out](JsonPull& p) {
        if (p.take_null()) out.reset();
        else out = p.read_value();
    };
}

Read generic_list(std::vector<json>& out) {
    return [&out](JsonPull& p) {
        if (p.peek() != JsonPull::Kind::Array) fail_type_here(p, rr::kExpectSequence);
        p.begin_array();
        // Elements gather aside and replace `out` after the last one, so a failure midway leaves
        // `out` as it was.
        std::vector<json> tmp;
        while (p.next_element()) tmp.push_back(p.read_value());
        out = std::move(tmp);
    };
}

Read optional_generic_list(std::optional<std::vector<json>>& out) {
    return [&out](JsonPull& p) {
        if (p.take_null()) {
            out.reset();
            return;
        }
        std::vector<json> tmp;
        // The inner reader refers to `tmp`, so it is made and run in one expression while `tmp` is
        // alive.
        generic_list(tmp)(p);
        out = std::move(tmp);
    };
}

// A record as an object, or as an array of its member values in key order. Arrays must hold every
// position unless `tail_optional` (then missing trailing values keep their defaults).
void read_struct(JsonPull& p, std::string_view name, std::span<const PField> fields, bool tail_optional) {
    const JsonPull::Kind kind = p.peek();
    if (kind == JsonPull::Kind::Object) {
        p.begin_object();
        // One flag per row catches a repeated key during the loop and a missing one after it.
        std::vector<bool> seen(fields.size(), false);
        std::string key;
        while (p.next_key(key)) {
            std::size_t i = 0;
            while (i < fields.size() && fields[i].key != key) ++i;
            // Unknown keys leave before the duplicate check, so they may also repeat.
            if (i == fields.size()) {
                p.skip_value();
                continue;
            }
            if (seen[i]) p.fail("duplicate field `" + key + "`");
            seen[i] = true;
            fields[i].read(p);
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !seen[i]) p.fail("missing field `" + std::string(fields[i].key) + "`");
        return;
    }
    if (kind == JsonPull::Kind::Array) {
        p.begin_array();
        std::size_t n = 0;
        while (p.next_element()) {
            // Values past the last row are skipped but still counted, so the failure can give the
            // true length: five values for the three members of an asset fail with "invalid length
            // 5".
            if (n < fields.size()) fields[n].read(p);
            else p.skip_value();
            ++n;
        }
        if (n > fields.size()) p.fail("invalid length " + std::to_string(n) + ", expected fewer elements in array");
        // The `required` flags are not consulted for arrays: a chunk given as an array needs all
        // seven values, so six fail, although an object may leave out sourceFile.
        if (n < fields.size() && !tail_optional)
            p.fail("invalid length " + std::to_string(n) + ", expected struct " + std::string(name) + " with " +
                   std::to_string(fields.size()) + " elements");
        return;
    }
    fail_type_here(p, "struct " + std::string(name));
}

// Makes a reader for an array of records. `read_one` fills a fresh, value-initialised T for each
// element, so a member that one element leaves out cannot carry over from the element before.
template <class T, class Fn>
Read record_list(std::vector<T>& out, Fn read_one) {
    return [&out, read_one](JsonPull& p) {
        if (p.peek() != JsonPull::Kind::Array) fail_type_here(p, rr::kExpectSequence);
        p.begin_array();
        std::vector<T> tmp;
        while (p.next_element()) {
            T item{};
            read_one(p, item);
            tmp.push_back(std::move(item));
        }
        out = std::move(tmp);
    };
}

// `read_inner` takes a T and returns a Read for it, unlike record_list's `read_one`, which reads
// directly. The value is built aside, so `out` is set only after the inner reader has succeeded.
template <class T, class Fn>
Read optional_of(std::optional<T>& out, Fn read_inner) {
    return [&out, read_inner](JsonPull& p) {
        if (p.take_null()) {
            out.reset();
            return;
        }
        T tmp{};
        read_inner(tmp)(p);
        out = std::move(tmp);
    };
}

// A number where null stands for a non-finite value the writer could not express.
Read nullable_number(double& out) {
    return [&out](JsonPull& p) {
        if (p.take_null()) {
            out = 0.0;
            return;
        }
        leaf(out)(p);
    };
}

Read nullable_f32_list(std::vector<float>& out) {
    return [&out](JsonPull& p) {
        if (p.peek() != JsonPull::Kind::Array) fail_type_here(p, rr::kExpectSequence);
        p.begin_array();
        std::vector<float> tmp;
        while (p.next_element()) {
            // A null still adds an element, so the values after it keep their positions:
            // [0.5,null,0.25] gives 0.5, 0 and 0.25.
            if (p.take_null()) {
                tmp.push_back(0.0f);
                continue;
            }
            float f = 0;
            leaf(f)(p);
            tmp.push_back(f);
        }
        out = std::move(tmp);
    };
}

void read_asset(JsonPull& p, QebPackageAsset& a) {
    const PField fields[] = {
        {"originalPath", true, leaf(a.original_path)},
        {"entryPath", true, leaf(a.entry_path)},
        {"fileName", true, leaf(a.file_name)},
    };
    read_struct(p, "QebPackageAsset", fields, false);
}

void read_chunk(JsonPull& p, store::AudioChunkInsert& c) {
    const PField fields[] = {
        {"channelIndex", true, leaf(c.channel_index)},
        {"chunkIndex", true, leaf(c.chunk_index)},
        {"filePath", true, leaf(c.file_path)},
        {"globalStartSec", true, leaf(c.global_start_sec)},
        {"globalEndSec", true, leaf(c.global_end_sec)},
        {"durationSec", true, leaf(c.duration_sec)},
        {"sourceFile", false, leaf(c.source_file)},
    };
    read_struct(p, "AudioChunkInsert", fields, false);
}

// The float members go through the readers that accept null, since write_peaks can produce one for
// a non-finite value; `bins` is an integer and needs no such allowance.
void read_peaks(JsonPull& p, waveform::WaveformPeaksDto& d) {
    const PField fields[] = {
        {"bins", true, leaf(d.bins)},
        {"duration", true, nullable_number(d.duration)},
        {"min", true, nullable_f32_list(d.min)},
        {"max", true, nullable_f32_list(d.max)},
    };
    read_struct(p, "WaveformPeaksDto", fields, false);
}

}  // namespace

// Follows the row order of read_manifest's table. A member added here without a row there would be
// skipped as an unknown key on reading.
std::string write_manifest(const QebPackageManifest& m) {
    JsonWriter w = JsonWriter::indented(2);
    w.begin_object();
    w.key("kind").string(m.kind);
    w.key("version").i64(m.version);
    w.key("createdAt").string(m.created_at);
    w.key("primaryAudioOriginalPath");
    write_opt_text(w, m.primary_audio_original_path);
    w.key("assets").begin_array();
    for (const auto& a : m.assets) {
        w.begin_object();
        w.key("originalPath").string(a.original_path);
        w.key("entryPath").string(a.entry_path);
        w.key("fileName").string(a.file_name);
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return std::move(w).take();
}

// Each key must be followed by exactly one value, which is why the helpers write null rather than
// nothing for an empty optional: a key left alone would break the document.
std::string write_payload(const QebPackageTranscriptPayload& p) {
    JsonWriter w = JsonWriter::indented(2);
    w.begin_object();
    w.key("version").i64(p.version);
    w.key("audioPath").string(p.audio_path);
    w.key("words");
    write_json_list(w, p.words);
    w.key("paragraphs");
    write_json_list(w, p.paragraphs);
    w.key("caseMetadata");
    write_opt_value(w, p.case_metadata);
    w.key("scheduledStartAt");
    write_opt_text(w, p.scheduled_start_at);
    w.key("duration");
    write_opt_f64(w, p.duration);
    w.key("selectionHistory");
    write_opt_json_list(w, p.selection_history);
    w.key("checkpoints");
    write_opt_json_list(w, p.checkpoints);
    w.key("stepResults");
    write_opt_json_list(w, p.step_results);
    w.key("status");
    write_opt_text(w, p.status);
    w.key("reviewerStatus");
    write_opt_text(w, p.reviewer_status);
    w.key("progressPercent");
    write_opt_f64(w, p.progress_percent);
    w.key("channelFiles");
    write_opt_value(w, p.channel_files);
    w.key("activityAnalysis");
    write_opt_value(w, p.activity_analysis);
    w.key("audioChunks");
    if (p.audio_chunks) {
        w.begin_array();
        for (const auto& c : *p.audio_chunks) write_chunk(w, c);
        w.end_array();
    } else {
        w.null();
    }
    w.key("waveformPeaks");
    if (p.waveform_peaks) write_peaks(w, *p.waveform_peaks);
    else w.null();
    w.key("channelPeaks");
    write_opt_value(w, p.channel_peaks);
    w.end_object();
    return std::move(w).take();
}

// The rows refer into `m`, so it is declared before them and filled before it is returned. Only
// the shape is settled here; whether the kind and version are acceptable is left to
// check_manifest.
QebPackageManifest read_manifest(std::string_view text) {
    QebPackageManifest m;
    JsonPull p(text);
    const PField fields[] = {
        {"kind", true, leaf(m.kind)},
        {"version", true, leaf(m.version)},
        {"createdAt", true, leaf(m.created_at)},
        {"primaryAudioOriginalPath", false, leaf(m.primary_audio_original_path)},
        {"assets", true, record_list(m.assets, read_asset)},
    };
    read_struct(p, "QebPackageManifest", fields, false);
    p.finish();
    return m;
}

// No row is required and trailing values may be missing, so {} and [] both give a payload of
// defaults, and [2,"a.wav"] sets just the version and the audio path. The version is stored
// without being compared with anything.
QebPackageTranscriptPayload read_payload(std::string_view text) {
    QebPackageTranscriptPayload t;
    JsonPull p(text);
    // These two adapt the readers to what optional_of expects, a function from a target to its
    // Read. record_list already returns a Read, while read_peaks reads directly and has to be
    // wrapped.
    auto chunks = [](std::vector<store::AudioChunkInsert>& v) { return record_list(v, read_chunk); };
    auto peaks = [](waveform::WaveformPeaksDto& d) { return Read([&d](JsonPull& p) { read_peaks(p, d); }); };
    const PField fields[] = {
        {"version", false, leaf(t.version)},
        {"audioPath", false, leaf(t.audio_path)},
        {"words", false, generic_list(t.words)},
        {"paragraphs", false, generic_list(t.paragraphs)},
        {"caseMetadata", false, generic(t.case_metadata)},
        {"scheduledStartAt", false, leaf(t.scheduled_start_at)},
        {"duration", false, leaf(t.duration)},
        {"selectionHistory", false, optional_generic_list(t.selection_history)},
        {"checkpoints", false, optional_generic_list(t.checkpoints)},
        {"stepResults", false, optional_generic_list(t.step_results)},
        {"status", false, leaf(t.status)},
        {"reviewerStatus", false, leaf(t.reviewer_status)},
        {"progressPercent", false, leaf(t.progress_percent)},
        {"channelFiles", false, generic(t.channel_files)},
        {"activityAnalysis", false, generic(t.activity_analysis)},
        {"audioChunks", false, optional_of(t.audio_chunks, chunks)},
        {"waveformPeaks", false, optional_of(t.waveform_peaks, peaks)},
        {"channelPeaks", false, generic(t.channel_peaks)},
    };
    read_struct(p, "QebPackageTranscriptPayload", fields, true);
    p.finish();
    return t;
}

void check_manifest(const QebPackageManifest& m) {
    // Tested before the version, so a foreign document is reported by its kind. The cut at 64
    // counts bytes and can split a character, hence the pass through lossy_utf8.
    if (m.kind != kPackageKind) {
        // The kind comes from outside: quote a short one only.
        const std::string shown = m.kind.size() <= 64 ? m.kind : lossy_utf8(m.kind.substr(0, 64)) + "…";
        throw Error("unknown package kind `" + shown + "`, expected `" + std::string(kPackageKind) + "`");
    }
    // A version above kManifestVersion passes; only a negative one is refused.
    if (m.version < 0)
        throw Error("invalid value: integer `" + std::to_string(m.version) + "`, expected a package version of 0 or more");
}

// Sorts each token by its first character and adds its share, without checking that the text is
// valid JSON. [1,2] counts 72 for the array and 32 for each number, 136 in all; {"a":1} counts 96
// for the object, 96 for the member and 32 for the number, 224 in all.
std::uint64_t estimated_tree_bytes(std::string_view text) {
    // Sizes of libstdc++'s nlohmann::json on 64-bit, rounded up and with allocator overhead: a
    // value slot (twice, for a growing vector), an object's map, a member's node, an array's
    // vector, a string's heap copy. An overestimate on purpose.
    constexpr std::uint64_t kSlot = 32, kObject = 64, kMember = 96, kArray = 40, kString = 48;
    std::uint64_t total = 0;
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. In an unterminated string j can end one past n; the bounds tests on k and i
            // still hold then.
            std::size_t j = i + 1;
            while (j < n && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            // Measured on the escaped text, which is never shorter than the decoded string. Up to
            // 15 bytes fit inside libstdc++'s std::string and a longer text adds a heap copy, so a
            // string value of 20 bytes counts 32 + 48 + 37 = 117.
            const std::size_t len = j - i - 1;
            // A key is held in its member's node; a string value gets its own copy.
            std::size_t k = j + 1;
            while (k < n && (text[k] == ' ' || text[k] == '\t' || text[k] == '\n' || text[k] == '\r')) ++k;
            if (k < n && text[k] == ':') total += kMember + (len > 15 ? len + 17 : 0);
            else total += kSlot + kString + (len > 15 ? len + 17 : 0);
            i = j + 1;
            continue;
        }
        if (c == '{') total += kSlot + kObject;
        else if (c == '[') total += kSlot + kArray;
        else if (c == '-' || (c >= '0' && c <= '9') || c == 't' || c == 'f' || c == 'n') {
            total += kSlot;
            // Runs to the token's last character, so the digits of 123 count once and not three
            // times; the ++i below then steps onto the delimiter.
            while (i + 1 < n && text[i + 1] != ',' && text[i + 1] != ']' && text[i + 1] != '}' && text[i + 1] != ' ' &&
                   text[i + 1] != '\n' && text[i + 1] != '"')
                ++i;
        }
        ++i;
    }
    return total;
}

// The index keeps entry paths apart when several assets share a file name.
AssetName name_asset(std::size_t index, std::string_view path) {
    AssetName n;
    const auto last = last_component(path);
    n.file_name = last && is_valid_utf8(*last) ? *last : std::string("audio.bin");
    char prefix[32];
    // The number has at least three digits and grows when it must: index 7 gives "audio/007_" and
    // index 1000 gives "audio/1000_". Even a 64-bit index of 20 digits fits the buffer.
    std::snprintf(prefix, sizeof prefix, "audio/%03zu_", index);
    n.entry_path = prefix;
    // Separators are replaced in the entry path alone, so a name cannot add levels below "audio/":
    // the file name a\b.wav at index 7 is stored under audio/007_a_b.wav, while file_name keeps
    // its backslash.
    for (char c : n.file_name) n.entry_path += (c == '/' || c == '\\') ? '_' : c;
    return n;
}

}  // namespace qeb::packages
