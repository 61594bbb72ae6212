// Saved recipes and audio chunks end to end through qeb-invoke.

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "settings_test_support.hpp"

namespace qeb::store {
namespace {

namespace fs = std::filesystem;
using testing::InvokeTest;
using testing::ojson;

// Version 4 in lower case: the third group starts with 4 and the fourth with 8, 9, a or b.
const std::regex kUuidV4("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
// The fraction may be absent or have 3, 6 or 9 digits, and the offset must be written as +00:00,
// so a time ending in Z does not match.
const std::regex kRfc3339("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.(\\d{3}|\\d{6}|\\d{9}))?\\+00:00");
// A space instead of the T, and no fraction or offset. Chunks carry times of this form, recipes
// the one above.
const std::regex kSqliteTime("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d");

// Keys in the order they were printed, since ojson keeps it; comparing the result checks the order
// of a reply's fields as well as their names.
std::vector<std::string> keys_of(const ojson& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
}

class SavedRecipesTest : public InvokeTest {
protected:
    // The input is pasted in as JSON text rather than built as an object, so tests can also send
    // arrays, strings and incomplete objects.
    ojson save(const std::string& input) { return invoke("save_saved_recipe", R"({"input":)" + input + "}"); }
};

// Follows recipes from an empty store through both kinds of id, an update, the list and a delete.
// Every save replies with the full stored recipe.
TEST_F(SavedRecipesTest, CreateReadUpdateListDelete) {
    EXPECT_EQ(invoke("get_saved_recipe", R"({"id":"nope"})"), nullptr);
    EXPECT_EQ(invoke("delete_saved_recipe", R"({"id":"nope"})"), nullptr);
    EXPECT_EQ(invoke("list_saved_recipes"), ojson::array());

    // No id, or an empty one: a fresh UUID, both times equal.
    for (const char* input : {R"({"name":"Clean-up","rowsJson":"[{\"step\":\"scrub\"}]"})",
                              R"({"id":"","name":"Second","description":null,"rowsJson":"not json"})"}) {
        // Names the input in any failure message from this round of the loop.
        SCOPED_TRACE(input);
        ojson r = save(input);
        // A refused save comes back as an error string, and looking up a key in a string would
        // throw.
        ASSERT_TRUE(r.is_object()) << r;
        EXPECT_EQ(keys_of(r), (std::vector<std::string>{"id", "name", "description", "rowsJson", "createdAt", "updatedAt"}));
        EXPECT_TRUE(std::regex_match(r["id"].get<std::string>(), kUuidV4)) << r["id"];
        EXPECT_TRUE(std::regex_match(r["createdAt"].get<std::string>(), kRfc3339)) << r["createdAt"];
        EXPECT_EQ(r["createdAt"], r["updatedAt"]);
        // Reading by the generated id must give exactly what the save replied, so the reply shows
        // what was stored.
        EXPECT_EQ(invoke("get_saved_recipe", ojson{{"id", r["id"]}}.dump()), r);
    }

    // A chosen id is used exactly, spaces and all; the array form is accepted.
    ojson created = save(R"([" mine ","Mine","first version",""])");
    // The array is read by position as id, name, description, rowsJson. The blanks around the id
    // are part of it, so later calls must send them too.
    EXPECT_EQ(created["id"], " mine ");
    EXPECT_EQ(created["rowsJson"], "");
    EXPECT_EQ(created["description"], "first version");

    // Saving again keeps createdAt, replaces the rest; a missing description clears it.
    ojson updated = save(R"({"id":" mine ","name":"Mine v2","rowsJson":"[1]"})");
    EXPECT_EQ(updated["createdAt"], created["createdAt"]);
    // Text order is time order here: the offset is fixed, and "+" sorts before "." and the digits,
    // so a shorter fraction also counts as the earlier time.
    EXPECT_GT(updated["updatedAt"].get<std::string>(), created["updatedAt"].get<std::string>());
    EXPECT_EQ(updated["name"], "Mine v2");
    // The update did not mention a description, and the earlier one is gone: a save replaces the
    // whole recipe and does not merge.
    EXPECT_EQ(updated["description"], nullptr);
    EXPECT_EQ(updated["rowsJson"], "[1]");
    // Two generated ids and " mine "; the second save under that id added no row.
    EXPECT_EQ(sql("SELECT count(1) FROM saved_recipes"), "3\n");

    ojson list = invoke("list_saved_recipes");
    ASSERT_EQ(list.size(), 3u);
    // The most recently updated recipe comes first, then the others back to the oldest.
    EXPECT_EQ(list[0]["id"], " mine ");
    // List entries leave out rowsJson and createdAt; get_saved_recipe returns those.
    EXPECT_EQ(keys_of(list[0]), (std::vector<std::string>{"id", "name", "description", "updatedAt"}));
    EXPECT_EQ(list[1]["name"], "Second");
    EXPECT_EQ(list[2]["name"], "Clean-up");

    EXPECT_EQ(invoke("delete_saved_recipe", R"({"id":" mine "})"), nullptr);
    EXPECT_EQ(invoke("get_saved_recipe", R"({"id":" mine "})"), nullptr);
    EXPECT_EQ(invoke("list_saved_recipes").size(), 2u);
}

TEST_F(SavedRecipesTest, DescriptionsWrittenByOtherProgramsReadAsNull) {
    // Run for its effect too: the first call creates the table that the direct inserts need.
    EXPECT_EQ(invoke("list_saved_recipes"), ojson::array());
    // Both descriptions are blobs, which other programs may store in a text column. They read as
    // null by their type, whether or not the bytes would pass as text.
    sql_script("INSERT INTO saved_recipes VALUES ('a', 'A', X'3132', '[]', 't', '2024-01-01T00:00:00+00:00');"
               "INSERT INTO saved_recipes VALUES ('b', 'B', X'FF00', '[]', 't', '2024-01-02T00:00:00+00:00');");
    ojson list = invoke("list_saved_recipes");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["description"], nullptr);
    EXPECT_EQ(list[1]["description"], nullptr);
    EXPECT_EQ(invoke("get_saved_recipe", R"({"id":"a"})")["description"], nullptr);

    // The id is text but the name is a blob, and a name is required, so it cannot fall back to
    // null as a description does.
    sql_script("INSERT INTO saved_recipes VALUES ('c', X'37', NULL, '[]', 't', '2024-01-03T00:00:00+00:00');");
    // One unreadable row fails the whole list, including the two good ones. The index counts from
    // 0, so the name after the id is 1.
    EXPECT_EQ(invoke("list_saved_recipes"), "ERROR: Invalid column type Blob at index: 1, name: name");
}

TEST_F(SavedRecipesTest, BadInputIsRefusedBeforeAnythingIsStored) {
    const std::string prefix = "ERROR: invalid args `input` for command `save_saved_recipe`: ";
    // In order: a required field left out, a list where a string belongs, three array elements
    // instead of four, and a bare string in place of the recipe.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":"n"})", "missing field `rowsJson`"},
        {R"({"name":"n","rowsJson":[]})", "invalid type: sequence, expected a string"},
        {R"(["id","n",null])", "invalid length 3, expected struct SaveSavedRecipeInput with 4 elements"},
        {R"("n")", R"(invalid type: string "n", expected struct SaveSavedRecipeInput)"},
    };
    for (const auto& [input, failure] : cases) {
        SCOPED_TRACE(input);
        EXPECT_EQ(save(input), prefix + failure);
    }
    // No earlier command in this test made the file, so its absence shows that the input is
    // checked before the database is opened.
    EXPECT_FALSE(fs::exists(db_path()));
}

// Chunks are saved as one set per transcript: a save replaces the set, and a read returns all of
// it or, when a file is gone, nothing. The helpers build the arguments, so a test states only what
// differs.
class AudioChunksTest : public InvokeTest {
protected:
    void SetUp() override {
        // The base set-up must run first, as the folder below is created in its root_.
        InvokeTest::SetUp();
        fs::create_directory(root_ / "chunks");
        // Reading a set checks that its files exist, so the usual paths need real files; a few
        // bytes are enough.
        for (const char* name : {"mix_0.wav", "mix_1.wav", "ch0_0.wav", "ch1_0.wav"})
            std::ofstream(root_ / "chunks" / name) << "RIFF";
    }
    std::string file(const char* name) const { return (root_ / "chunks" / name).string(); }
    // The duration is derived from the two times, so 900 to 1800 gives 900. sourceFile is left
    // out, which reads back as null.
    ojson chunk(int channel, int index, const std::string& path, double start = 0, double end = 10) const {
        return ojson{{"channelIndex", channel}, {"chunkIndex", index}, {"filePath", path},
                     {"globalStartSec", start}, {"globalEndSec", end}, {"durationSec", end - start}};
    }
    // Takes the whole list, since saving works on the set; an empty array is a valid argument and
    // removes it.
    ojson save(const std::string& transcript, const ojson& chunks) const {
        return invoke("save_audio_chunks", ojson{{"transcriptId", transcript}, {"chunks", chunks}}.dump());
    }
    ojson get(const std::string& transcript, const Options& o = {}) const {
        return invoke("get_audio_chunks", ojson{{"transcriptId", transcript}}.dump(), o);
    }
    std::string log_text() const {
        return testing::read_file(root_ / "home" / ".local" / "share" / "com.qebii.app" / "logs" / "QEB-II.log");
    }
    // (channel, chunk) pairs of a reply.
    static std::vector<std::pair<int, int>> order(const ojson& rows) {
        std::vector<std::pair<int, int>> out;
        for (const auto& r : rows) out.emplace_back(r["channelIndex"].get<int>(), r["chunkIndex"].get<int>());
        return out;
    }
};

TEST_F(AudioChunksTest, SavedSetsReadBackOrderedAndReplaceTheOldSet) {
    EXPECT_EQ(get("t1"), ojson::array());

    // The only chunk with a source file, so finding that value in the last row shows it stayed
    // with its own chunk.
    ojson with_source = chunk(1, 0, file("ch1_0.wav"));
    with_source["sourceFile"] = "/recordings/hearing.trm";
    // Sent as (0,0), (-1,1), (1,0), (-1,0), so neither the sending order nor its reverse passes
    // the order check. The last chunk uses the array form, read by position with the source file
    // as the seventh element.
    ojson chunks = ojson::array({chunk(0, 0, file("ch0_0.wav")), chunk(-1, 1, file("mix_1.wav"), 900, 1800),
                                 with_source, ojson::array({-1, 0, file("mix_0.wav"), 0, 900, 900, nullptr})});
    EXPECT_EQ(save("t1", chunks), nullptr);
    // A second transcript that every later save and removal for t1 must leave alone.
    EXPECT_EQ(save("t2", ojson::array({chunk(0, 0, file("ch0_0.wav"))})), nullptr);

    ojson rows = get("t1");
    // Sorted by channel and then by chunk, which puts channel -1 in front.
    EXPECT_EQ(order(rows), (std::vector<std::pair<int, int>>{{-1, 0}, {-1, 1}, {0, 0}, {1, 0}}));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(keys_of(rows[0]), (std::vector<std::string>{"id", "transcriptId", "channelIndex", "chunkIndex", "filePath",
                                                          "globalStartSec", "globalEndSec", "durationSec", "sourceFile",
                                                          "createdAt"}));
    EXPECT_TRUE(std::regex_match(rows[0]["id"].get<std::string>(), kUuidV4));
    EXPECT_TRUE(std::regex_match(rows[0]["createdAt"].get<std::string>(), kSqliteTime)) << rows[0]["createdAt"];
    EXPECT_EQ(rows[0]["sourceFile"], nullptr);
    EXPECT_EQ(rows[3]["sourceFile"], "/recordings/hearing.trm");
    // Whole-number times come back as floats.
    EXPECT_EQ(invoke_raw("get_audio_chunks", R"({"transcriptId":"t1"})", {}).out.find(R"("globalStartSec":900.0)") !=
                  std::string::npos,
              true);

    // The same list again: one copy, new ids.
    EXPECT_EQ(save("t1", chunks), nullptr);
    // Four rows and not eight: the old set was removed before the same list was inserted again.
    ojson again = get("t1");
    EXPECT_EQ(again.size(), 4u);
    // Ids belong to one save, so a caller must not hold on to them across a repeated save.
    EXPECT_NE(again[0]["id"], rows[0]["id"]);

    // An empty list removes the set; other transcripts are untouched throughout.
    EXPECT_EQ(save("t1", ojson::array()), nullptr);
    EXPECT_EQ(get("t1"), ojson::array());
    EXPECT_EQ(get("t2").size(), 1u);
}

TEST_F(AudioChunksTest, AFailedSaveLeavesThePreviousSet) {
    // The set that must survive; the rest of the test would prove nothing without it.
    ASSERT_EQ(save("t1", ojson::array({chunk(-1, 0, file("mix_0.wav"))})), nullptr);
    const ojson before = get("t1");

    // Both chunks are channel 0, chunk 0. The conflict shows only at the second insert, when the
    // old set has been replaced and the first chunk stored, so the whole save has to be undone.
    EXPECT_EQ(save("t1", ojson::array({chunk(0, 0, file("ch0_0.wav")), chunk(0, 0, file("ch1_0.wav"))})),
              "ERROR: UNIQUE constraint failed: audio_chunks.transcriptId, audio_chunks.channelIndex, "
              "audio_chunks.chunkIndex");
    // The comparison includes ids and creation times, so these are the original rows and not a set
    // saved again.
    EXPECT_EQ(get("t1"), before);

    const std::string prefix = "ERROR: invalid args `chunks` for command `save_audio_chunks`: ";
    // These fail while the arguments are read, before the stored set is touched. Six array
    // elements are refused although the missing seventh may be null, and 2147483648 is one above
    // the 32-bit limit.
    const std::pair<std::string, std::string> refused[] = {
        {R"([[0,0,"f",0,1,1]])", "invalid length 6, expected struct AudioChunkInsert with 7 elements"},
        {R"([{"channelIndex":1.5,"chunkIndex":0,"filePath":"f","globalStartSec":0,"globalEndSec":1,"durationSec":1}])",
         "invalid type: floating point `1.5`, expected a 32-bit integer"},
        {R"([{"channelIndex":2147483648,"chunkIndex":0,"filePath":"f","globalStartSec":0,"globalEndSec":1,"durationSec":1}])",
         "invalid value: integer `2147483648`, expected a 32-bit integer"},
        {R"([{"channelIndex":0,"chunkIndex":0,"filePath":"f","globalStartSec":0,"globalEndSec":1}])",
         "missing field `durationSec`"},
        {R"({"channelIndex":0})", "invalid type: map, expected a sequence"},
    };
    for (const auto& [chunks, failure] : refused) {
        SCOPED_TRACE(chunks);
        // Pasted as text because some of these inputs do not have the shape the helpers build.
        EXPECT_EQ(invoke("save_audio_chunks", R"({"transcriptId":"t1","chunks":)" + chunks + "}"), prefix + failure);
    }
    EXPECT_EQ(get("t1"), before);
}

// A read checks every file of the set. If one is missing, the rows of that transcript are deleted
// and the reply is empty, so the next read finds nothing left to drop.
TEST_F(AudioChunksTest, OneMissingFileDropsTheWholeSetOnce) {
    fs::create_directory(root_ / "chunks" / "folder");
    // The link exists but its target does not; presence is judged by the target.
    fs::create_symlink(root_ / "chunks" / "gone.wav", root_ / "chunks" / "dangling.wav");
    struct Case {
        const char* name;
        std::string path;  // the second chunk's file
        bool stale;
    };
    // The check asks only whether something exists at the path, so a folder passes. A relative
    // path is looked up from the folder the program runs in.
    const Case cases[] = {
        {"all present", file("mix_1.wav"), false},
        {"a folder counts as present", file("folder"), false},
        {"a relative path from the working folder", "chunks/mix_1.wav", false},
        {"removed file", file("removed.wav"), true},
        {"dangling link", file("dangling.wav"), true},
        {"empty path", "", true},
    };
    Options debug;
    // Logging is switched on for the reads, as the test looks for the drop record in the log.
    debug.debug = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case's path sits between two chunks whose files exist, so an empty reply means the
        // good ones were dropped along with it.
        ASSERT_EQ(save("t1", ojson::array({chunk(-1, 0, file("mix_0.wav")), chunk(-1, 1, c.path),
                                           chunk(0, 0, file("ch0_0.wav"))})),
                  nullptr);
        ASSERT_EQ(save("t2", ojson::array({chunk(-1, 0, file("mix_0.wav"))})), nullptr);
        // Clears what earlier runs logged, so a record found below comes from the next read.
        // Removing a file that is not there is no error.
        fs::remove(root_ / "home" / ".local" / "share" / "com.qebii.app" / "logs" / "QEB-II.log");

        ojson rows = get("t1", debug);
        const std::string record =
            "[qeb:audio] get_audio_chunks: dropping stale rows for transcriptId=t1 (missing segment files on disk)";
        if (c.stale) {
            EXPECT_EQ(rows, ojson::array());
            EXPECT_NE(log_text().find(record), std::string::npos) << log_text();
            // The rows are gone from the table and not merely left out of the reply.
            EXPECT_EQ(sql("SELECT count(1) FROM audio_chunks WHERE transcriptId = 't1'"), "0\n");
            EXPECT_TRUE(fs::exists(root_ / "chunks" / "mix_0.wav"));  // files are never touched
            // Cleared again, so the second read is searched alone; it must not repeat the record.
            fs::remove(root_ / "home" / ".local" / "share" / "com.qebii.app" / "logs" / "QEB-II.log");
            EXPECT_EQ(get("t1", debug), ojson::array());
            EXPECT_EQ(log_text().find(record), std::string::npos);
        } else {
            EXPECT_EQ(rows.size(), 3u);
            EXPECT_EQ(log_text().find("dropping stale rows"), std::string::npos);
        }
        // The other transcript shares mix_0.wav with the dropped set and still keeps its row.
        EXPECT_EQ(get("t2").size(), 1u);
    }
}

}  // namespace
}  // namespace qeb::store
