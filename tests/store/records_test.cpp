// Word and case-metadata records.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "store/records.hpp"

namespace qeb::store {
namespace {

using nlohmann::json;

// Pins down how case metadata is read from JSON and how word records are written to it. The helper
// folds both endings of a read into one string, so a single table can compare metadata text,
// speaker count and exact failure messages. Only reader errors become text; another exception,
// such as one from malformed JSON, escapes and fails the test. The word records are serialised
// twice, straight to text and through a JSON value, because the two routes order their keys
// differently.
std::string read_outcome(const std::string& input) {
    try {
        CaseMetadata m = read_case_metadata(json::parse(input));
        // The count shows what the joined text leaves unclear: "A, A, " ends in an empty third
        // name, and only "speakers 3" makes that plain.
        return "ok: " + case_metadata_text(m) + " | speakers " + std::to_string(m.known_speakers.size());
    } catch (const rr::ReaderError& e) {
        return e.what();
    }
}

TEST(CaseMetadataRead, ObjectAndArrayFormsWithTheirFailureTexts) {
    struct Case {
        const char* input;
        const char* expected;
    };
    // Only `knownSpeakers` is required. Unknown keys are skipped whatever they hold, so `"Judge":
    // 5` leads to the missing-field text, not a type failure. The parser sorts object keys, so
    // `judge` is reported before the equally wrong `slang` written ahead of it. A null text field
    // drops out of the output, while an empty one keeps its label. The array form needs exactly
    // eight elements.
    const Case cases[] = {
        {R"({"knownSpeakers": []})", "ok:  | speakers 0"},
        {R"({})", "missing field `knownSpeakers`"},
        {R"({"other": 1})", "missing field `knownSpeakers`"},
        {R"({"known_speakers": ["a"], "Judge": 5})", "missing field `knownSpeakers`"},
        {R"({"knownSpeakers": null})", "invalid type: null, expected a sequence"},
        {R"({"knownSpeakers": [1]})", "invalid type: integer `1`, expected a string"},
        {R"({"judge": 5, "knownSpeakers": []})", "invalid type: integer `5`, expected a string"},
        {R"({"slang": 2.5, "judge": true, "knownSpeakers": []})", "invalid type: boolean `true`, expected a string"},
        {R"({"caseType": {}})", "invalid type: map, expected a string"},
        {R"({"judge": null, "knownSpeakers": ["A", "A", ""]})", "ok: Known Speakers: A, A,  | speakers 3"},
        {R"({"judge": "", "knownSpeakers": []})", "ok: Judge:  | speakers 0"},
        {R"(["Doe", null, null, null, null, null, null, []])", "ok: Defendant: Doe | speakers 0"},
        {R"(["Doe", null, null, null, null, null, null])", "invalid length 7, expected struct CaseMetadata with 8 elements"},
        {R"(["Doe", null, null, null, null, null, null, [], 1])", "invalid length 9, expected fewer elements in array"},
        {R"("x")", "invalid type: string \"x\", expected struct CaseMetadata"},
        {R"(null)", "invalid type: null, expected struct CaseMetadata"},
        {R"({"defendant": "D", "prosecutor": "P", "victims": "V", "judge": "J", "places": "Pl", "slang": "S",
             "caseType": "C", "knownSpeakers": ["Judge", "Clerk"]})",
         "ok: Defendant: D\nProsecutor: P\nVictims: V\nJudge: J\nPlaces: Pl\nSlang: S\nCase Type: C\n"
         "Known Speakers: Judge, Clerk | speakers 2"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_outcome(c.input), c.expected) << c.input;
}

TEST(WordJsonWrite, TextFormHasAllKeysInOrderAndValueFormIsSorted) {
    const double inf = std::numeric_limits<double>::infinity();
    // The second record covers the number edge cases: the integer 1 is written as 1.0, and
    // infinity, which JSON cannot express, becomes null.
    std::vector<WordJson> words = {
        {0.5, 1.0, "Hello", "SPEAKER_00", 0.97, ",", false, std::nullopt, "whisperx"},
        {1, inf, "there", std::nullopt, inf, std::nullopt, std::nullopt, true, std::nullopt},
    };
    EXPECT_EQ(words_to_json_text(words),
              R"([{"start":0.5,"end":1.0,"word":"Hello","speaker":"SPEAKER_00","confidence":0.97,"punctuation":",",)"
              R"("isFiller":false,"isCorrected":null,"tokenOrigin":"whisperx"},)"
              R"({"start":1.0,"end":null,"word":"there","speaker":null,"confidence":null,"punctuation":null,)"
              R"("isFiller":null,"isCorrected":true,"tokenOrigin":null}])");
    // The JSON value keeps its object keys sorted, so `confidence` comes first here while the
    // direct text starts with `start`.
    EXPECT_EQ(write_json(words_to_json_value(words)),
              R"([{"confidence":0.97,"end":1.0,"isCorrected":null,"isFiller":false,"punctuation":",",)"
              R"("speaker":"SPEAKER_00","start":0.5,"tokenOrigin":"whisperx","word":"Hello"},)"
              R"({"confidence":null,"end":null,"isCorrected":true,"isFiller":null,"punctuation":null,)"
              R"("speaker":null,"start":1.0,"tokenOrigin":null,"word":"there"}])");
    EXPECT_EQ(words_to_json_text({}), "[]");
}

}  // namespace
}  // namespace qeb::store
