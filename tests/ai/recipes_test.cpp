// Recipe records: the catalogue's text, lookups and the readers' fixed failure texts. The run
// itself is tested end to end through qeb-invoke (invoke_test.cpp).

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/recipes.hpp"
#include "core/record_reader.hpp"

namespace qeb::ai {
namespace {

using json = nlohmann::json;

// Parses the text, reads it into a fresh T and returns the reader's message, or "" when the read
// succeeds. Only rr::ReaderError is caught, so malformed JSON in a case throws out of json::parse
// and fails the test instead of passing for a reader failure. T must be default-constructible,
// because it is created empty before read_value fills it.
template <class T>
std::string read_failure(const std::string& text) {
    try {
        T out;
        read_value(json::parse(text), out);
    } catch (const rr::ReaderError& e) {
        return e.what();
    }
    return "";
}

TEST(Recipes, CatalogueAndLookup) {
    // The whole catalogue is compared as one exact string, which pins the order of the recipes,
    // the order of their keys and the number forms, such as 0.01 and 300000. Adding or rewording a
    // recipe means changing this text too.
    EXPECT_EQ(recipes_to_json(recipe_catalogue()),
              R"([{"id":"default-transcription","name":"Default Transcription Pipeline",)"
              R"("description":"Convert audio files to MP3 and transcribe using WhisperX",)"
              R"("inputType":"AudioLocationArray","outputType":"WordJsonArray","costEstimate":0.01,)"
              R"("executionTimeout":300000},{"id":"standard-transcription","name":"Standard Transcription Pipeline",)"
              R"("description":"Full pipeline with 4-channel split, activity scanning, and multi-channel controls",)"
              R"("inputType":"AudioLocationArray","outputType":"WordJsonArray","costEstimate":0.015,)"
              R"("executionTimeout":360000}])");
    EXPECT_EQ(find_recipe("standard-transcription")->name, "Standard Transcription Pipeline");
    // Lookup is by exact id: other letter case, a space on either side, an empty id and an id
    // outside the catalogue all give an empty optional.
    for (const char* id : {"Standard-Transcription", " standard-transcription", "", "full-context-transcription",
                           "standard-transcription "}) {
        EXPECT_FALSE(find_recipe(id).has_value()) << id;
    }
}

TEST(Recipes, AudioLocationReader) {
    // Holds required string members without the braces, so that a case can add its own fileSize
    // and extra keys around them.
    const std::string base = R"("filePath":"/a.mp3","fileName":"a.mp3","format":"mp3","createdAt":"t")";
    struct Case {
        std::string text;
        std::string error;  // "" when it reads; a prefix when it ends in "…"
    };
    // A negative size and unknown keys are accepted, but 1024.0 is refused although it is a whole
    // number, because it was written as a float. When several fields are missing only one is
    // named: the fifth row lacks both fileName and createdAt and reports fileName. A record may
    // also be an array read by position, which must have exactly eight elements, with separate
    // messages for too few and too many.
    const Case cases[] = {
        {"{" + base + R"(,"fileSize":1024})", ""},
        {"{" + base + R"(,"fileSize":-1,"unknown":{"x":1}})", ""},
        {"{" + base + R"(,"fileSize":1024.5})", "invalid type: floating point `1024.5`, expected …"},
        {"{" + base + R"(,"fileSize":1024.0})", "invalid type: floating point `1024.0`, expected …"},
        {R"({"filePath":"/a","fileSize":1,"format":"mp3"})", "missing field `fileName`"},
        {R"({"filePath":"/a","fileName":"a","fileSize":1,"format":"mp3"})", "missing field `createdAt`"},
        // Members are read in key order: the wrong type is found before the missing field.
        {R"({"filePath":"/a","fileName":"a","fileSize":"1","format":"mp3"})", "invalid type: string \"1\", expected …"},
        {R"(["/a","a",1,"mp3",12,null,{"k":1},"t"])", ""},
        {R"(["/a","a",1,"mp3",12,null,{"k":1}])", "invalid length 7, expected struct AudioLocation with 8 elements"},
        {R"(["/a","a",1,"mp3",12,null,{"k":1},"t",9])", "invalid length 9, expected fewer elements in array"},
        {R"("a.mp3")", "invalid type: string \"a.mp3\", expected struct AudioLocation"},
        {R"(null)", "invalid type: null, expected struct AudioLocation"},
    };
    for (const auto& c : cases) {
        const std::string err = read_failure<AudioLocation>(c.text);
        // The ellipsis takes three bytes in UTF-8, so cutting three from the size leaves just the
        // prefix to compare. An empty expected error has no ellipsis and goes to the exact
        // comparison, which then demands a successful read.
        if (c.error.ends_with("…")) {
            EXPECT_TRUE(err.starts_with(c.error.substr(0, c.error.size() - 3))) << c.text << " -> " << err;
        } else {
            EXPECT_EQ(err, c.error) << c.text;
        }
    }

    AudioLocation a;
    read_value(json::parse("{" + base + R"(,"fileSize":3,"duration":12,"checksum":null,"metadata":{"transcriptId":"t1"}})"), a);
    EXPECT_EQ(a.duration, 12.0);
    EXPECT_FALSE(a.checksum.has_value());
    EXPECT_EQ(a.metadata->at("transcriptId"), "t1");
    // Reads into the same object, which still holds duration 12 and metadata from the read above.
    // A null must therefore clear the old value, not merely leave the field alone.
    read_value(json::parse("{" + base + R"(,"fileSize":3,"duration":null,"metadata":null})"), a);
    EXPECT_FALSE(a.duration.has_value());
    EXPECT_FALSE(a.metadata.has_value());
}

TEST(Recipes, ExecutionRequestReader) {
    // The key input is required, but its value may be null or a list. The array form needs all
    // four positions even when the last is null: three elements fail, and the same three followed
    // by null pass.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"recipeId":"r","input":null})", ""},
        {R"({"recipeId":"r","input":[],"executionId":null,"metadata":{"a":1}})", ""},
        {R"({"recipeId":"r"})", "missing field `input`"},
        {R"({})", "missing field `recipeId`"},
        {R"({"recipeId":"r","input":1,"executionId":5})", "invalid type: integer `5`, expected a string"},
        {R"(["r",null,"e"])", "invalid length 3, expected struct RecipeExecutionRequest with 4 elements"},
        {R"(["r",null,"e",null])", ""},
        {R"(true)", "invalid type: boolean `true`, expected struct RecipeExecutionRequest"},
    };
    for (const auto& [text, error] : cases) EXPECT_EQ(read_failure<RecipeExecutionRequest>(text), error) << text;

    RecipeExecutionRequest r;
    read_value(json::parse(R"({"recipeId":"r","input":null,"executionId":""})"), r);
    // A null input is kept as a JSON null, and an empty executionId stays present as an empty
    // string. Comparing the optional with "" would fail if it had been turned into no value.
    EXPECT_TRUE(r.input.is_null());
    EXPECT_EQ(r.execution_id, "");
}

TEST(Recipes, RecordsWriteEveryKeyInOrder) {
    // The values follow the declaration order of the members. The two empty optionals at the end
    // must be written as null, not dropped, so a reader of the output finds the same keys every
    // time.
    StepExecutionResult s{"id", "Name", true, 12, "A", "B", std::nullopt, std::nullopt};
    EXPECT_EQ(to_json(s),
              R"({"stepId":"id","stepName":"Name","success":true,"executionTime":12,"inputType":"A",)"
              R"("outputType":"B","error":null,"metadata":null})");
    // The record's own keys keep their fixed order, but keys inside free-form metadata come out
    // sorted at every level, because nlohmann::json stores objects in an ordered map: zeta was
    // given first and is written last. The float 1.0 keeps its decimal part.
    s.metadata = json{{"zeta", 1}, {"alpha", {{"b", 2}, {"a", 1.0}}}};
    EXPECT_TRUE(to_json(s).ends_with(R"("metadata":{"alpha":{"a":1.0,"b":2},"zeta":1}})"));
    ExecutionLog l{"2024-01-01T00:00:00+00:00", "info", std::nullopt, std::nullopt, "m", std::nullopt};
    EXPECT_EQ(to_json(l),
              R"({"timestamp":"2024-01-01T00:00:00+00:00","level":"info","stepId":null,"stepName":null,)"
              R"("message":"m","data":null})");
}

}  // namespace
}  // namespace qeb::ai
