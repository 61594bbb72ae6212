// The package records: how the two documents are written and read, and how assets are named.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/json.hpp"
#include "packages/package_format.hpp"
#include "packages/test_support.hpp"

namespace qeb::packages {
namespace {

using json = nlohmann::json;

// Returns the reader's message, or "no error" when the manifest is accepted. Only JsonTextError is
// turned into text, so a different exception fails the test.
std::string manifest_error(std::string_view text) {
    try {
        read_manifest(text);
    } catch (const JsonTextError& e) {
        return e.what();
    }
    return "no error";
}

// The same for payloads; the table below picks between the two with its `manifest` flag.
std::string payload_error(std::string_view text) {
    try {
        read_payload(text);
    } catch (const JsonTextError& e) {
        return e.what();
    }
    return "no error";
}

// One asset in object form with its three fields, spliced into a manifest next to one in array
// form.
constexpr const char* kAsset = R"({"originalPath":"/a/x.mp3","entryPath":"audio/000_x.mp3","fileName":"x.mp3"})";

TEST(PackageReader, FailuresNameTheFieldAndThePosition) {
    struct Case {
        bool manifest;
        std::string text;
        std::string expected;
    };
    // The enclosing object uses up one level, so 127 brackets inside it reach the refused depth of
    // 128 and 126 stay just within it. The error column is 136: 9 bytes of `{"words":` plus 127
    // brackets.
    const std::string words128 = R"({"words":)" + std::string(127, '[') + std::string(127, ']') + "}";
    const std::string words127 = R"({"words":)" + std::string(126, '[') + std::string(126, ']') + "}";
    // A missing field is noticed when its object closes, so the column is that of the closing
    // brace, also for a nested asset (column 86). If several are missing, one is named: the first
    // case lacks both kind and assets and reports kind. 1.0 is no integer here, and 2147483648 is
    // one more than 32 signed bits hold. In a payload, words, paragraphs and audioPath may be left
    // out but may not be null.
    const Case cases[] = {
        {true, R"({"version":1,"createdAt":"t"})", "missing field `kind` at line 1 column 29"},
        {true, R"({"kind":"k","version":1,"createdAt":"t"})", "missing field `assets` at line 1 column 40"},
        {true, R"({"kind":"k","version":1.0,"createdAt":"t","assets":[]})",
         "invalid type: floating point `1.0`, expected a 32-bit integer at line 1 column 25"},
        {true, R"({"kind":"k","version":2147483648,"createdAt":"t","assets":[]})",
         "invalid value: integer `2147483648`, expected a 32-bit integer at line 1 column 32"},
        {true, R"({"kind":"k","kind":"k","version":1,"createdAt":"t","assets":[]})",
         "duplicate field `kind` at line 1 column 19"},
        {true, R"({"kind":"k","version":1,"createdAt":"t","assets":[{"originalPath":"p","entryPath":"e"}]})",
         "missing field `fileName` at line 1 column 86"},
        {true, "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {true, "\"x\"", "invalid type: string \"x\", expected struct QebPackageManifest at line 1 column 3"},
        {true, "[]", "invalid length 0, expected struct QebPackageManifest with 5 elements at line 1 column 2"},
        {true, R"({"kind":"k","version":1,"createdAt":"t","assets":{}})",
         "invalid type: map, expected a sequence at line 1 column 51"},
        {false, R"({"words":null})", "invalid type: null, expected a sequence at line 1 column 13"},
        {false, R"({"paragraphs":null})", "invalid type: null, expected a sequence at line 1 column 18"},
        {false, R"({"audioPath":null})", "invalid type: null, expected a string at line 1 column 17"},
        {false, R"({"audioChunks":[{"channelIndex":0}]})", "missing field `chunkIndex` at line 1 column 34"},
        {false, R"({"waveformPeaks":{"bins":1,"duration":1,"min":[]}})", "missing field `max` at line 1 column 49"},
        {false, words128, "recursion limit exceeded at line 1 column 136"},
        {false, words127, "no error"},
        {false, "{} {}", "trailing characters at line 1 column 4"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.manifest ? manifest_error(c.text) : payload_error(c.text), c.expected) << c.text.substr(0, 60);
}

TEST(PackageReader, AcceptsWhatAnyWriterOfTheFormatMayProduce) {
    // Another kind, another version, extra members, and the array form.
    const QebPackageManifest m = read_manifest(
        std::string(R"({"kind":"other","version":99,"createdAt":"x","extra":{"deep":[1,2]},"assets":[)") + kAsset +
        R"(,["/b/y.mp3","audio/001_y.mp3","y.mp3"]]})");
    // The reader hands back kind and version as found, without comparing them to the constants the
    // writer uses. A caller that cares must check them itself.
    EXPECT_EQ(m.kind, "other");
    EXPECT_EQ(m.version, 99);
    EXPECT_FALSE(m.primary_audio_original_path);
    ASSERT_EQ(m.assets.size(), 2u);
    // The array form is matched by position: original path, entry path, file name.
    EXPECT_EQ(m.assets[1].original_path, "/b/y.mp3");
    EXPECT_EQ(m.assets[1].file_name, "y.mp3");

    // Unlike the manifest, a payload has no required top-level field; absent ones become 0, an
    // empty string, an empty list or no value.
    const QebPackageTranscriptPayload empty = read_payload("{}");
    EXPECT_EQ(empty.version, 0);
    EXPECT_EQ(empty.audio_path, "");
    EXPECT_TRUE(empty.words.empty());
    EXPECT_TRUE(empty.paragraphs.empty());
    // Each operand tests whether a value is present, so even a duration of 0.0 would fail here.
    EXPECT_FALSE(empty.status || empty.case_metadata || empty.audio_chunks || empty.waveform_peaks ||
                 empty.channel_peaks || empty.duration || empty.selection_history);

    // For these fields an explicit null means the same as leaving the field out.
    const QebPackageTranscriptPayload nulls = read_payload(
        R"({"caseMetadata":null,"status":null,"audioChunks":null,"waveformPeaks":null,"duration":null})");
    EXPECT_FALSE(nulls.case_metadata || nulls.status || nulls.audio_chunks || nulls.waveform_peaks || nulls.duration);

    // A payload array may stop early, and the fields after its end take their defaults. The
    // manifest is stricter and refuses `[]`.
    const QebPackageTranscriptPayload short_array = read_payload(R"([2, "/a.mp3", [{"word":"x"}]])");
    EXPECT_EQ(short_array.version, 2);
    EXPECT_EQ(short_array.audio_path, "/a.mp3");
    EXPECT_EQ(short_array.words.size(), 1u);
}

// Mixes set, unset, empty and non-finite fields so that one document covers each way of writing
// them. Paragraphs is left alone and must appear as `[]`, while unset optional fields such as
// scheduledStartAt must appear as null.
QebPackageTranscriptPayload sample_payload() {
    QebPackageTranscriptPayload p;
    p.version = kPayloadVersion;
    p.audio_path = "/rec/hearing.mp3";
    // The keys are unsorted, and the numbers mix floats with integers: 1.50 must become 1.5, while
    // 2 and 7 must not gain a decimal point.
    p.words = {json::parse(R"({"start":1.50,"end":2,"word":"Grüße","speaker":"Zoë","n":7})")};
    p.case_metadata = json::parse(R"({"judge":"J","defendant":"D"})");
    // JSON has no NaN, so this is written as null and reads back as no value.
    p.duration = std::numeric_limits<double>::quiet_NaN();
    // Present but empty, which must be written as `[]` and not as the null of an unset field.
    p.checkpoints = std::vector<json>{};
    p.status = "COMPLETED";
    p.progress_percent = 1e3;
    p.audio_chunks = std::vector<store::AudioChunkInsert>{{-1, 0, "/rec/c0.mp3", 0.0, 60.0, 60.0, std::nullopt}};
    // The infinity becomes null in its own slot, so min keeps two entries, matching bins.
    p.waveform_peaks = waveform::WaveformPeaksDto{2, 3.0, {-0.5f, std::numeric_limits<float>::infinity()}, {0.25f, 1e13f}};
    return p;
}

TEST(PackageWriter, WritesTheDocumentInItsFixedTextForm) {
    // Top-level fields and the chunk and peak records follow a fixed order, while the generic
    // values in words and caseMetadata have sorted keys. Changing the order, the indentation or a
    // number's form breaks this comparison.
    const std::string expected = R"({
  "version": 2,
  "audioPath": "/rec/hearing.mp3",
  "words": [
    {
      "end": 2,
      "n": 7,
      "speaker": "Zoë",
      "start": 1.5,
      "word": "Grüße"
    }
  ],
  "paragraphs": [],
  "caseMetadata": {
    "defendant": "D",
    "judge": "J"
  },
  "scheduledStartAt": null,
  "duration": null,
  "selectionHistory": null,
  "checkpoints": [],
  "stepResults": null,
  "status": "COMPLETED",
  "reviewerStatus": null,
  "progressPercent": 1000.0,
  "channelFiles": null,
  "activityAnalysis": null,
  "audioChunks": [
    {
      "channelIndex": -1,
      "chunkIndex": 0,
      "filePath": "/rec/c0.mp3",
      "globalStartSec": 0.0,
      "globalEndSec": 60.0,
      "durationSec": 60.0,
      "sourceFile": null
    }
  ],
  "waveformPeaks": {
    "bins": 2,
    "duration": 3.0,
    "min": [
      -0.5,
      null
    ],
    "max": [
      0.25,
      1e13
    ]
  },
  "channelPeaks": null
})";
    const std::string text = write_payload(sample_payload());
    EXPECT_EQ(text, expected);

    // Python's reader agrees it is JSON.
    const testing::ProcessResult r =
        testing::run_process({testing::python3(), "-c", "import json,sys; json.loads(sys.stdin.read())"}, text);
    // json.loads raises on malformed text, which makes Python exit with a nonzero code and puts
    // the reason in r.err.
    EXPECT_EQ(r.exit_code, 0) << r.err;

    // And ours reads it back; the non-finite values come back as none / 0.0.
    const QebPackageTranscriptPayload back = read_payload(text);
    EXPECT_FALSE(back.duration);
    // Must stop the test on failure, because the next lines dereference the optional.
    ASSERT_TRUE(back.waveform_peaks);
    // The null reads back as 0.0 instead of being dropped, so later peaks do not shift to other
    // bins.
    EXPECT_EQ(back.waveform_peaks->min, (std::vector<float>{-0.5f, 0.0f}));
    EXPECT_EQ(back.waveform_peaks->max, (std::vector<float>{0.25f, 1e13f}));
    // Compared as text because nlohmann::json treats 2 and 2.0 as equal; the written form also
    // shows whether an integer turned into a float.
    EXPECT_EQ(write_json(json(back.words)), write_json(json(sample_payload().words)));
    EXPECT_EQ(back.progress_percent, 1000.0);
}

TEST(PackageWriter, ManifestKeepsDeclaredOrderAndReadsBack) {
    QebPackageManifest m;
    m.kind = std::string(kPackageKind);
    m.version = kManifestVersion;
    m.created_at = "2024-05-01T12:34:56.250+00:00";
    m.primary_audio_original_path = "/rec/a.mp3";
    m.assets = {{"/rec/a.mp3", "audio/000_a.mp3", "a.mp3"}};
    const std::string text = write_manifest(m);
    // The members are not sorted: kind comes first and assets last, and each asset has its own
    // fixed order too.
    EXPECT_EQ(text, R"({
  "kind": "qeb-package",
  "version": 1,
  "createdAt": "2024-05-01T12:34:56.250+00:00",
  "primaryAudioOriginalPath": "/rec/a.mp3",
  "assets": [
    {
      "originalPath": "/rec/a.mp3",
      "entryPath": "audio/000_a.mp3",
      "fileName": "a.mp3"
    }
  ]
})");
    const QebPackageManifest back = read_manifest(text);
    EXPECT_EQ(back.primary_audio_original_path, m.primary_audio_original_path);
    EXPECT_EQ(back.assets[0].entry_path, "audio/000_a.mp3");
}

TEST(AssetNaming, IndexPrefixAndSafeNames) {
    struct Case {
        std::size_t index;
        std::string path;
        std::string file_name;
        std::string entry;
    };
    // The index is padded to at least three digits and simply grows beyond that, as 1000 shows. A
    // backslash stays in the file name but becomes an underscore in the entry path. A path without
    // a usable last part (empty, `/`, `..`, or bytes that are not UTF-8) falls back to audio.bin,
    // losing even its .wav ending, while a trailing slash is ignored.
    const Case cases[] = {
        {1, "/rec/split/ch1.mp3", "ch1.mp3", "audio/001_ch1.mp3"},
        {0, "/a/x/chunk_000.mp3", "chunk_000.mp3", "audio/000_chunk_000.mp3"},
        {1000, "/a/b.wav", "b.wav", "audio/1000_b.wav"},
        {0, "/rec/a\\b.wav", "a\\b.wav", "audio/000_a_b.wav"},
        {0, "/rec/\xFF\xFE.wav", "audio.bin", "audio/000_audio.bin"},
        {2, "/", "audio.bin", "audio/002_audio.bin"},
        {3, "/rec/..", "audio.bin", "audio/003_audio.bin"},
        {4, "", "audio.bin", "audio/004_audio.bin"},
        {5, "/rec/a.mp3/", "a.mp3", "audio/005_a.mp3"},
    };
    for (const Case& c : cases) {
        const AssetName n = name_asset(c.index, c.path);
        EXPECT_EQ(n.file_name, c.file_name) << c.path;
        EXPECT_EQ(n.entry_path, c.entry) << c.path;
    }
}

}  // namespace
}  // namespace qeb::packages
