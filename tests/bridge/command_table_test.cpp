// The command table as data, argument extraction and its exact rejection texts, replies, and
// synchronous versus asynchronous running.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <unistd.h>

#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "core/error.hpp"
#include "core/ids.hpp"
#include "core/log.hpp"
#include "core/memory.hpp"
#include "core/record_reader.hpp"
#include "jobs/commands.hpp"
#include "jobs/job_manager.hpp"

namespace qeb::bridge {
namespace {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Pins the table's totals, which have to agree with each other: 57 synchronous and 41 asynchronous
// commands make the 98 names, and the pairs per owner add up to the same two sums. Adding a
// command, or changing its mode or owner, means changing these numbers together.
TEST(CommandTableData, NamesModesAndOwners) {
    CommandTable table;
    std::set<std::string_view> names;
    std::map<Owner, std::pair<int, int>> per_owner;  // sync, async
    int sync = 0, async = 0, not_page = 0;
    for (const auto& e : table.entries()) {
        const auto& s = e.spec;
        EXPECT_TRUE(names.insert(s.name).second) << "duplicate " << s.name;
        EXPECT_GE(s.name.size(), 10u) << s.name;
        EXPECT_LE(s.name.size(), 46u) << s.name;
        (s.mode == Mode::Sync ? sync : async)++;
        (s.mode == Mode::Sync ? per_owner[s.owner].first : per_owner[s.owner].second)++;
        not_page += !s.page_invoked;
        EXPECT_FALSE(e.handler) << s.name << " has a handler before any owner registered";
        // The set starts empty for each command, so different commands may share a key such as id
        // while a repeat within one command is caught.
        std::set<std::string_view> keys;
        for (const auto& a : s.args) EXPECT_TRUE(keys.insert(a.key).second) << s.name << " repeats " << a.key;
    }
    EXPECT_EQ(names.size(), 98u);
    EXPECT_EQ(sync, 57);
    EXPECT_EQ(async, 41);
    EXPECT_EQ(not_page, 12);
    const std::map<Owner, std::pair<int, int>> expected = {
        {Owner::Shell, {3, 3}}, {Owner::Jobs, {2, 0}},     {Owner::Store, {33, 2}}, {Owner::Audio, {3, 15}},
        {Owner::Waveform, {3, 5}}, {Owner::Ai, {2, 8}}, {Owner::Packages, {4, 3}}, {Owner::Sync, {7, 5}},
    };
    // Comparing whole maps also catches an owner that appears in the table but not in the expected
    // list, since counting creates an entry for it.
    EXPECT_EQ(per_owner, expected);
}

// Covers an unknown command name, an argument key the command does not declare (it is id, not
// ident) and a test command that reuses a taken name. Each throws std::logic_error at
// registration, long before a call could hit the mistake. A correct registration then changes only
// its own command.
TEST(CommandTableData, RegistrationMistakesFailLoudly) {
    CommandTable table;
    EXPECT_THROW(table.set_handler("get_adhoc_steps", [](Call&) { return Reply(); }), std::logic_error);
    EXPECT_THROW(table.set_arg_reader("get_transcript", "ident", [](const json&) { return std::any(); }),
                 std::logic_error);
    EXPECT_THROW(table.add_test_command({"get_transcript", Owner::Test, Mode::Sync, {}, ReplyKind::Null},
                                        [](Call&) { return Reply(); }),
                 std::logic_error);
    table.set_handler("get_transcript", [](Call&) { return Reply(); });
    EXPECT_TRUE(table.has_handler("get_transcript"));
    EXPECT_FALSE(table.has_handler("get_all_transcripts"));
}

// A handler that replies with what it extracted, read through the getters of each declared
// kind, so tests see exactly what an owner's handler would see.
Reply echo(Call& call, const CommandSpec& spec) {
    ojson out = ojson::object();
    for (const auto& a : spec.args) {
        const std::string k(a.key);
        // Turns an empty optional into JSON null, so an argument that was not given or was null
        // still shows up under its key.
        auto opt = [](const auto& o) { return o ? ojson(*o) : ojson(nullptr); };
        // These arguments have three states, so they are handled before the switch, whose getters
        // report only two. A missing key becomes "<absent>", an explicit null becomes null and a
        // value stays itself. That lets a test tell "leave it alone" from "clear it".
        if (a.presence == Presence::OptionalTristate) {
            if (a.kind == ArgKind::Text) {
                auto t = call.tri_text(a.key);
                out[k] = t.given ? opt(t.value) : ojson("<absent>");
            } else {
                auto t = call.tri_number(a.key);
                out[k] = t.given ? opt(t.value) : ojson("<absent>");
            }
            continue;
        }
        const bool req = a.presence == Presence::Required;
        switch (a.kind) {
            case ArgKind::Text: out[k] = req ? ojson(call.text(a.key)) : opt(call.opt_text(a.key)); break;
            case ArgKind::I64: out[k] = req ? ojson(call.i64(a.key)) : opt(call.opt_i64(a.key)); break;
            case ArgKind::I32: out[k] = req ? ojson(call.i32(a.key)) : opt(call.opt_i32(a.key)); break;
            case ArgKind::U32: out[k] = req ? ojson(call.u32(a.key)) : opt(call.opt_u32(a.key)); break;
            case ArgKind::Number: out[k] = req ? ojson(call.number(a.key)) : opt(call.opt_number(a.key)); break;
            case ArgKind::TextList: out[k] = call.texts(a.key); break;
            case ArgKind::NumberList: out[k] = call.numbers(a.key); break;
            case ArgKind::Record:
            // The raw argument is a plain json value while the echo is built as ordered_json;
            // writing it out and parsing it again converts one type to the other.
            case ArgKind::RecordList: out[k] = ojson::parse(call.raw(a.key).dump()); break;
            // Injected objects have no JSON form, so the echo only shows that the getter delivered
            // one.
            case ArgKind::InjectApp: out[k] = &call.app() != nullptr; break;
            case ArgKind::InjectManager: out[k] = &call.manager() != nullptr; break;
            case ArgKind::InjectState: out[k] = &call.pending_paths() != nullptr; break;
        }
    }
    return out;
}

// Shared setup of the dispatcher tests. The context borrows the manager and the pending list by
// pointer, and both are declared before it, so they outlive it. Tests create their Dispatcher as a
// local, which means it is gone before the table and context it works with.
struct BridgeTest : ::testing::Test {
    CommandTable table;
    jobs::JobManager manager{nullptr, 4};
    PendingOpenQebPaths pending;
    AppContext ctx;

    BridgeTest() {
        ctx.jobs = &manager;
        ctx.pending_paths = &pending;
    }
    void echo_all() {
        for (const auto& e : table.entries()) {
            // The handler keeps a pointer into the table's own entry and reads it at call time, so
            // the entries must stay where they are once this has run.
            const CommandSpec* spec = &e.spec;
            table.set_handler(e.spec.name, [spec](Call& c) { return echo(c, *spec); });
        }
    }
    // A new dispatcher for each call means no queue or closing state carries over, while handlers
    // registered in the table do. Tests about ordering or closing build one dispatcher and keep it
    // for several calls.
    Outcome run(std::string_view name, std::string args) {
        Dispatcher d(table, ctx);
        return d.invoke_blocking(name, std::move(args));
    }
};

TEST_F(BridgeTest, NamesOutsideTheTableAreNotFound) {
    echo_all();
    // Near misses of a real name: wrong case, padding, a prefix, extra text, nothing at all. The
    // last one is given its length of 15 so that the zero byte stays part of the name; without the
    // length the string would end after 14 characters and be the valid get_transcript.
    const std::string names[] = {
        "get_adhoc_steps", "update_adhoc_steps", "Get_transcript", "get_transcript ", " get_transcript",
        "get_trans", "get_setting_", "get_transcript_and_more_and_more_and_more_and_", "", "plugin:event|listen",
        std::string("get_transcript\0", 15),
    };
    for (const auto& n : names) {
        const Outcome o = run(n, R"({"transcriptId":"x"})");
        EXPECT_FALSE(o.ok) << n;
        EXPECT_EQ(o.text, "Command " + n + " not found");
    }
}

TEST_F(BridgeTest, CommandsWithoutOwnerAnswerNotAvailableAfterExtraction) {
    // Argument errors still come first, so the texts of the table hold before the owner lands.
    EXPECT_EQ(run("get_transcript", "{}").text,
              "invalid args `id` for command `get_transcript`: command get_transcript missing required key id");
    // With a good argument the call gets past extraction, and only then does the absent handler
    // show.
    const Outcome o = run("get_transcript", R"({"id":"x"})");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.text, "Command get_transcript is not available yet");
    EXPECT_EQ(run("kavri_push_local_transcripts", "{}").text, "Command kavri_push_local_transcripts is not available yet");
}

// Arguments are judged one by one in declared order, and the first bad one decides the text. In
// the second create_replicate_prediction case the null webhookUrl is accepted as optional, so the
// missing modelVersion is reported. Repeated keys follow the same order: an initial of 1.5 is
// reported before the duplicate inside finalCount.
TEST_F(BridgeTest, RejectionTexts) {
    echo_all();
    struct Case {
        const char* command;
        const char* args;
        const char* text;
    };
    // A value of the wrong kind is an "invalid type", while an integer outside the range is an
    // "invalid value". So 12.0 is refused as floating point although it is whole, whereas
    // 9223372036854775808, one above the 64-bit maximum, is refused for its size. An array or null
    // in place of the argument object counts as an object without keys. In the last case column 11
    // is the closing brace after the comma.
    const Case cases[] = {
        {"get_transcript", "{}",
         "invalid args `id` for command `get_transcript`: command get_transcript missing required key id"},
        {"get_transcript", "[]",
         "invalid args `id` for command `get_transcript`: command get_transcript missing required key id"},
        {"get_transcript", "null",
         "invalid args `id` for command `get_transcript`: command get_transcript missing required key id"},
        {"get_transcript", R"({"id":5})",
         "invalid args `id` for command `get_transcript`: invalid type: integer `5`, expected a string"},
        {"get_transcript", R"({"id":null})",
         "invalid args `id` for command `get_transcript`: invalid type: null, expected a string"},
        {"update_transcript_word_counts", R"({"id":"t","initial":12.5,"finalCount":1})",
         "invalid args `initial` for command `update_transcript_word_counts`: invalid type: floating point `12.5`, expected a 64-bit integer"},
        {"update_transcript_word_counts", R"({"id":"t","initial":"12","finalCount":1})",
         "invalid args `initial` for command `update_transcript_word_counts`: invalid type: string \"12\", expected a 64-bit integer"},
        {"update_transcript_word_counts", R"({"id":"t","initial":12.0,"finalCount":1})",
         "invalid args `initial` for command `update_transcript_word_counts`: invalid type: floating point `12.0`, expected a 64-bit integer"},
        {"update_transcript_word_counts", R"({"id":"t","initial":9223372036854775808,"finalCount":1})",
         "invalid args `initial` for command `update_transcript_word_counts`: invalid value: integer `9223372036854775808`, expected a 64-bit integer"},
        {"update_transcript_word_counts", R"({"id":"t","initial":1,"finalCount":1e21})",
         "invalid args `finalCount` for command `update_transcript_word_counts`: invalid type: floating point `1e21`, expected a 64-bit integer"},
        {"update_transcript_usage_ledger", R"({"id":"t","usageEvents":"[]","totalInputTokens":2147483648})",
         "invalid args `totalInputTokens` for command `update_transcript_usage_ledger`: invalid value: integer `2147483648`, expected a 32-bit integer"},
        {"update_transcript_usage_ledger", R"({"id":"t","usageEvents":"[]","totalOutputTokens":-2147483649})",
         "invalid args `totalOutputTokens` for command `update_transcript_usage_ledger`: invalid value: integer `-2147483649`, expected a 32-bit integer"},
        {"segment_audio_file", R"({"filePath":"a","segmentSeconds":-5})",
         "invalid args `segmentSeconds` for command `segment_audio_file`: invalid value: integer `-5`, expected an unsigned 32-bit integer"},
        {"segment_audio_file", R"({"filePath":"a","segmentSeconds":4294967296})",
         "invalid args `segmentSeconds` for command `segment_audio_file`: invalid value: integer `4294967296`, expected an unsigned 32-bit integer"},
        {"extract_audio_segment", R"({"filePath":"a","startSec":"1","endSec":2})",
         "invalid args `startSec` for command `extract_audio_segment`: invalid type: string \"1\", expected a number"},
        {"remix_with_channel_boosts", R"({"filePath":"a","boosts":[1,"2"]})",
         "invalid args `boosts` for command `remix_with_channel_boosts`: invalid type: string \"2\", expected a number"},
        {"remix_with_channel_boosts", R"({"filePath":"a","boosts":{"x":1}})",
         "invalid args `boosts` for command `remix_with_channel_boosts`: invalid type: map, expected a sequence"},
        {"probe_adjacent_qeb_data", R"({"paths":["a",null]})",
         "invalid args `paths` for command `probe_adjacent_qeb_data`: invalid type: null, expected a string"},
        // Two bad arguments: only the first in declared order is reported.
        {"create_replicate_prediction", R"({"audioUrl":"u","webhookUrl":5,"apiToken":"a","hfToken":"h","prompt":"p"})",
         "invalid args `webhookUrl` for command `create_replicate_prediction`: invalid type: integer `5`, expected a string"},
        {"create_replicate_prediction", R"({"audioUrl":"u","webhookUrl":null,"apiToken":"a","hfToken":"h","prompt":"p"})",
         "invalid args `modelVersion` for command `create_replicate_prediction`: command create_replicate_prediction missing required key modelVersion"},
        {"update_user_settings", R"({"settings":"x"})",
         "invalid args `settings` for command `update_user_settings`: invalid type: string \"x\", expected struct UserSettings"},
        {"save_audio_chunks", R"({"transcriptId":1,"chunks":5})",
         "invalid args `transcriptId` for command `save_audio_chunks`: invalid type: integer `1`, expected a string"},
        {"save_audio_chunks", R"({"transcriptId":"t","chunks":[{},5]})",
         "invalid args `chunks` for command `save_audio_chunks`: invalid type: integer `5`, expected struct AudioChunkInsert"},
        {"update_transcript_review_metadata", R"({"id":"t","caseTitle":null,"progressPercent":"50"})",
         "invalid args `progressPercent` for command `update_transcript_review_metadata`: invalid type: string \"50\", expected a number"},
        // A repeated key inside a declared argument, or the argument given twice, is refused.
        {"process_audio_files", R"({"request":{"files":["a"],"metadata":{},"files":["b"]}})",
         "invalid args `request` for command `process_audio_files`: duplicate field `files`"},
        {"save_audio_chunks", R"({"transcriptId":"t","chunks":[{"a":1},{"b":{"c":1,"c":2}}]})",
         "invalid args `chunks` for command `save_audio_chunks`: duplicate field `c`"},
        {"get_transcript", R"({"id":"a","id":"b"})",
         "invalid args `id` for command `get_transcript`: duplicate field `id`"},
        {"update_transcript_word_counts", R"({"id":"t","initial":1.5,"finalCount":{"a":1,"a":2}})",
         "invalid args `initial` for command `update_transcript_word_counts`: invalid type: floating point `1.5`, expected a 64-bit integer"},
        // Unreadable argument text.
        {"get_transcript", R"({"id":"a",})",
         "invalid args for command `get_transcript`: invalid JSON: trailing comma at line 1 column 11"},
    };
    // Every command has an echo handler here, so a call that wrongly passes extraction succeeds,
    // and the message then shows what the handler received.
    for (const auto& c : cases) {
        const Outcome o = run(c.command, c.args);
        EXPECT_FALSE(o.ok) << c.command << " " << c.args << " -> " << o.text;
        EXPECT_EQ(o.text, c.text) << c.command << " " << c.args;
    }
}

TEST_F(BridgeTest, DeeplyNestedArgumentsFailCleanly) {
    echo_all();
    // The outermost argument object is the first level.
    const auto nested = [](std::size_t depth) {
        // The nesting sits under a key that get_transcript does not declare. It still counts,
        // because the whole text is parsed before any argument is picked out.
        return R"({"id":"x","request":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    // The outer object plus 126 arrays makes 127 levels, the deepest that is accepted.
    EXPECT_TRUE(run("get_transcript", nested(126)).ok);
    // The text before the first bracket is 20 characters long, so the 127th bracket, which opens
    // level 128, stands at column 147. Both depths report that same column because reading stops
    // there, however much nesting follows.
    for (std::size_t depth : {std::size_t(127), std::size_t(70'000)}) {
        EXPECT_EQ(run("get_transcript", nested(depth)).text,
                  "invalid args for command `get_transcript`: invalid JSON: nested too deeply (more than 127 levels) "
                  "at line 1 column 147");
    }
}

// A value of each declared kind, so that extraction gets past every argument.
json filler(const ArgSpec& a) {
    // The number 1 fits each of the numeric kinds, and an empty list has no element that could be
    // refused. Injected kinds fall to the default null, which does no harm because their values
    // are not taken from the page.
    switch (a.kind) {
        case ArgKind::Text: return "x";
        case ArgKind::I64:
        case ArgKind::I32:
        case ArgKind::U32:
        case ArgKind::Number: return 1;
        case ArgKind::TextList:
        case ArgKind::NumberList:
        case ArgKind::RecordList: return json::array();
        case ArgKind::Record: return json::object();
        default: return nullptr;
    }
}

TEST_F(BridgeTest, EveryTranscriptIdIsAPlainFolderName) {
    echo_all();
    int id_args = 0;
    for (const auto& e : table.entries()) {
        const CommandSpec& s = e.spec;
        for (const ArgSpec& a : s.args) {
            // Only these two key names are looked at, so a transcript id declared under another
            // key would go through this test unchecked.
            if (a.key != "transcriptId" && a.key != "id") continue;
            // Saved recipes have ids of their own; every other such argument names a transcript.
            const bool transcript = s.name.find("saved_recipe") == std::string_view::npos;
            EXPECT_EQ(is_transcript_id_arg(s, a), transcript) << s.name;
            if (!transcript) continue;
            ++id_args;
            const bool required = a.presence == Presence::Required;
            json args = json::object();
            // Filling in every other argument leaves the id as the only possible reason for a
            // refusal.
            for (const ArgSpec& other : s.args) args[std::string(other.key)] = filler(other);
            const std::string key(a.key);
            const std::string refused =
                "invalid args `" + key + "` for command `" + std::string(s.name) + "`: " + std::string(kInvalidTranscriptIdText);
            // Path steps, separators, a zero byte and a padded ".." must all be refused. The
            // explicit length 3 keeps the zero byte and the b after it in the string.
            for (const std::string& bad : std::vector<std::string>{"../../etc", "..", ".", "a/b", "/", std::string("a\0b", 3), " .. "}) {
                args[key] = bad;
                EXPECT_EQ(run(s.name, args.dump()).text, refused) << s.name << " " << json(bad).dump();
            }
            // An empty id is refused where the argument is required and accepted where it is
            // optional.
            args[key] = "";
            const Outcome blank = run(s.name, args.dump());
            EXPECT_EQ(blank.ok, !required) << s.name << ": a blank optional id means none";
            if (required) EXPECT_EQ(blank.text, refused);
            // The accepted id is the counterpart to the refusals: it shows that the filler values
            // get through and that the bad ids alone caused the errors.
            args[key] = "boost_1700000000000";
            const Outcome plain = run(s.name, args.dump());
            EXPECT_TRUE(plain.ok) << s.name << " -> " << plain.text;
        }
    }
    // The total guards against the loop silently matching nothing, and it has to be raised when a
    // command with another transcript id argument is added.
    EXPECT_EQ(id_args, 40);
}

TEST_F(BridgeTest, AcceptedArgumentsAsTheHandlerSeesThem) {
    echo_all();
    struct Case {
        const char* command;
        const char* args;
        json expected;
    };
    // Covers the accepted side of the limits: the lowest 64-bit integer, 2147483647 for a signed
    // and 4294967295 for an unsigned 32-bit argument. Number arguments take integers too and
    // deliver them as doubles, so 18446744073709551615 arrives rounded to the nearest double. For
    // an ordinary optional argument, null and a missing key look the same to the handler. Empty
    // argument text, as in the last case, works like an empty object.
    const Case cases[] = {
        {"get_transcript", R"({"id":"x","extra":1})", {{"id", "x"}}},
        // Keys no argument names are never judged, repeated or not.
        {"get_transcript", R"({"id":"x","extra":{"k":1,"k":2},"extra":3})", {{"id", "x"}}},
        {"update_transcript_word_counts", R"({"id":"t","initial":12,"finalCount":-9223372036854775808})",
         {{"id", "t"}, {"initial", 12}, {"finalCount", INT64_MIN}}},
        {"update_transcript_usage_ledger", R"({"id":"t","usageEvents":"[]","totalInputTokens":null,"totalAiCostUsd":2})",
         {{"id", "t"}, {"usageEvents", "[]"}, {"totalAiCostUsd", 2.0}, {"totalInputTokens", nullptr},
          {"totalOutputTokens", nullptr}, {"lastAiUsageAt", nullptr}, {"totalAsrCostUsd", nullptr},
          {"totalLlmCostUsd", nullptr}, {"costByStageJson", nullptr}}},
        {"update_transcript_usage_ledger", R"({"id":"t","usageEvents":"","totalInputTokens":2147483647})",
         {{"id", "t"}, {"usageEvents", ""}, {"totalAiCostUsd", nullptr}, {"totalInputTokens", 2147483647},
          {"totalOutputTokens", nullptr}, {"lastAiUsageAt", nullptr}, {"totalAsrCostUsd", nullptr},
          {"totalLlmCostUsd", nullptr}, {"costByStageJson", nullptr}}},
        {"segment_audio_file", R"({"filePath":"a","segmentSeconds":null})",
         {{"filePath", "a"}, {"segmentSeconds", nullptr}, {"transcriptId", nullptr}}},
        {"segment_audio_file", R"({"filePath":"a","segmentSeconds":4294967295,"transcriptId":"t"})",
         {{"filePath", "a"}, {"segmentSeconds", 4294967295u}, {"transcriptId", "t"}}},
        {"extract_audio_segment", R"({"filePath":"a","startSec":1,"endSec":2})",
         {{"filePath", "a"}, {"startSec", 1.0}, {"endSec", 2.0}, {"channelIndex", nullptr}}},
        {"remix_with_channel_boosts", R"({"filePath":"a","boosts":[1,-2.5,18446744073709551615]})",
         {{"filePath", "a"}, {"boosts", {1.0, -2.5, 18446744073709551615.0}}}},
        {"concatenate_audio_files", R"({"filePaths":[]})", {{"filePaths", json::array()}}},
        // Keys named like injected values are never read from the page.
        {"jobs_status", R"({"manager":"x","transcriptId":"t"})", {{"manager", true}, {"transcriptId", "t"}}},
        {"take_pending_qeb_open_paths", R"({"state":5})", {{"state", true}}},
        {"split_audio_channels", R"({"app":null,"filePath":"f"})", {{"app", true}, {"filePath", "f"}, {"transcriptId", nullptr}}},
        {"update_transcript_review_metadata", R"({"id":"t","caseTitle":null,"reviewerStatus":"ok","progressPercent":50})",
         {{"id", "t"}, {"caseTitle", nullptr}, {"scheduledStartAt", "<absent>"}, {"reviewerStatus", "ok"},
          {"progressPercent", 50.0}, {"notesJson", "<absent>"}, {"selectionHistoryJson", "<absent>"},
          {"checkpointsJson", "<absent>"}}},
        {"save_audio_chunks", R"({"transcriptId":"t","chunks":[{"a":1},[1,2]]})",
         {{"transcriptId", "t"}, {"chunks", {{{"a", 1}}, {1, 2}}}}},
        {"list_recipes", "", json::object()},
    };
    for (const auto& c : cases) {
        const Outcome o = run(c.command, c.args);
        // This has to be an assertion that stops the test, because a failure text is not JSON and
        // parsing it on the next line would throw.
        ASSERT_TRUE(o.ok) << c.command << " " << c.args << " -> " << o.text;
        // The comparison goes by value: key order does not count, and the library treats an
        // integer and a floating-point number of equal value as equal.
        EXPECT_EQ(json::parse(o.text), c.expected) << c.command << " " << c.args;
    }
}

TEST_F(BridgeTest, UnreadableArgumentsStillGetAnAnswer) {
    echo_all();
    // An object that never closes, an escaped lone surrogate and extra text after a complete
    // object.
    for (const char* bad : {"{", R"({"id":"\ud800"})", "{\"id\":\"x\"} trailing"}) {
        const Outcome o = run("get_transcript", bad);
        EXPECT_FALSE(o.ok) << bad;
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test; the parser's own wording after it is left open.
        EXPECT_EQ(o.text.rfind("invalid args for command `get_transcript`: ", 0), 0u) << o.text;
    }
}

TEST_F(BridgeTest, MissingInjectedStateIsReported) {
    echo_all();
    // The context is changed before run builds its dispatcher, so both calls meet the empty
    // pointers. The caller gets a message naming the field and the command, not a crash on a null
    // pointer.
    ctx.jobs = nullptr;
    ctx.pending_paths = nullptr;
    EXPECT_EQ(run("jobs_cancel", R"({"jobId":"j"})").text,
              "state not managed for field `manager` on command `jobs_cancel`. You must call `.manage()` before "
              "using this command");
    EXPECT_EQ(run("take_pending_qeb_open_paths", "{}").text,
              "state not managed for field `state` on command `take_pending_qeb_open_paths`. You must call "
              "`.manage()` before using this command");
}

TEST_F(BridgeTest, RecordReadersRunInDeclaredOrder) {
    struct Settings {
        std::string theme;
    };
    // The reader turns the JSON into a C++ value wrapped in std::any. The handler has to ask for
    // the very type the reader stored, here Settings, to get it back out.
    table.set_arg_reader("update_user_settings", "settings", [](const json& v) -> std::any {
        Settings s;
        rr::read_record(v, "UserSettings", {rr::field("theme", s.theme)});
        return s;
    });
    table.set_handler("update_user_settings",
                      [](Call& c) { return Reply::text(c.record<Settings>("settings").theme); });
    // Readers also see the chunk list before the handler; the earlier bad key still wins.
    std::atomic<int> reader_calls{0};
    // The reader may run on another thread than the test's, hence the atomic counter.
    table.set_arg_reader("save_audio_chunks", "chunks", [&](const json& v) -> std::any {
        ++reader_calls;
        return rr::read_as<std::vector<json>>(v);
    });
    table.set_handler("save_audio_chunks", [](Call& c) {
        return Reply::i64(static_cast<std::int64_t>(c.record<std::vector<json>>("chunks").size()));
    });

    // A text reply is sent as a JSON string, so the quotes are part of the expected text.
    EXPECT_EQ(run("update_user_settings", R"({"settings":{"theme":"dark"}})").text, "\"dark\"");
    // The reader reports only what is wrong with the record; the part naming the argument and the
    // command is put in front of it.
    EXPECT_EQ(run("update_user_settings", R"({"settings":{}})").text,
              "invalid args `settings` for command `update_user_settings`: missing field `theme`");
    EXPECT_EQ(run("update_user_settings", R"({"settings":{"theme":1}})").text,
              "invalid args `settings` for command `update_user_settings`: invalid type: integer `1`, expected a string");
    // transcriptId is declared before chunks, so its absence ends extraction first. The counter
    // staying at 0 proves that the chunks reader was not reached, and the next call shows that it
    // works once the id is there.
    EXPECT_EQ(run("save_audio_chunks", R"({"chunks":[1]})").text,
              "invalid args `transcriptId` for command `save_audio_chunks`: command save_audio_chunks missing required key transcriptId");
    EXPECT_EQ(reader_calls.load(), 0);
    EXPECT_EQ(run("save_audio_chunks", R"({"transcriptId":"t","chunks":[1,2]})").text, "2");
}

TEST_F(BridgeTest, RepliesAndFailuresPassUnchanged) {
    struct Case {
        const char* command;
        Handler handler;
        bool ok;
        std::string text;
    };
    // Successful replies are JSON text: a json object comes out with its keys in byte order ("B"
    // before "a"), an ordered_json object in the order it was built, and ready JSON text
    // unchanged. Failures are plain text without quotes. An exception derived from std::exception
    // passes on its message; anything else, like the thrown 7, gets a fixed sentence naming the
    // command.
    const std::vector<Case> cases = {
        {"delete_file", [](Call&) { return Reply(); }, true, "null"},
        {"get_setting", [](Call&) { return Reply::optional_text(std::nullopt); }, true, "null"},
        {"read_text_file", [](Call&) { return Reply::text("a\"b\n\xC3\xA9"); }, true, "\"a\\\"b\\n\xC3\xA9\""},
        {"get_user_settings", [](Call&) { return Reply(json{{"b", 1}, {"a", 5.0}, {"B", nullptr}}); }, true,
         R"({"B":null,"a":5.0,"b":1})"},
        {"get_transcript", [](Call&) { return Reply(ojson{{"z", 1}, {"a", {{"y", 1}, {"b", 2}}}}); }, true,
         R"({"z":1,"a":{"y":1,"b":2}})"},
        {"get_all_transcripts", [](Call&) { return Reply::json_text("[{\"id\":\"x\"}]"); }, true, "[{\"id\":\"x\"}]"},
        {"take_pending_qeb_open_paths", [](Call&) { return Reply::text_list({"a", "b"}); }, true, R"(["a","b"])"},
        {"get_file_size", [](Call&) { return Reply::u64(18446744073709551615ull); }, true, "18446744073709551615"},
        {"kavri_get_api_key", [](Call&) -> Reply { throw Error("no key: \"x\""); }, false, "no key: \"x\""},
        {"kavri_get_base_url", [](Call&) -> Reply { throw std::runtime_error("boom"); }, false, "boom"},
        {"kavri_get_status", [](Call&) -> Reply { throw 7; }, false, "Command kavri_get_status failed"},
        // A handler reading an argument it did not declare is a bug that is reported, not a crash.
        {"clear_local_database", [](Call& c) { return Reply::text(c.text("id")); }, false,
         "command clear_local_database: argument id is not declared"},
    };
    for (const auto& c : cases) table.set_handler(c.command, c.handler);
    for (const auto& c : cases) {
        // One argument object serves every case, since keys a command does not declare are
        // ignored.
        const Outcome o = run(c.command, R"({"id":"x","path":"p","filePath":"f","key":"k"})");
        EXPECT_EQ(o.ok, c.ok) << c.command;
        EXPECT_EQ(o.text, c.text) << c.command;
    }
}

// Nothing runs on the caller's thread (the window's, in the program): synchronous commands run
// one at a time on one worker, in the order they came; asynchronous ones on the pool.
TEST_F(BridgeTest, CommandsNeverRunOnTheCallersThreadAndSyncOnesKeepTheirOrder) {
    std::mutex m;
    std::condition_variable cv;
    bool gate_open = false;
    std::vector<std::pair<std::string, std::thread::id>> ran;
    // Notes which command ran and on which thread. Only get_setting is asked for its key, because
    // reading an argument that a command does not declare fails the call.
    auto record = [&](Call& call) {
        std::lock_guard lock(m);
        const bool keyed = call.command() == "get_setting";
        ran.emplace_back(std::string(call.command()) + ":" + (keyed ? call.text("key") : ""),
                         std::this_thread::get_id());
    };
    // The first synchronous command holds its worker until the gate opens.
    table.set_handler("get_setting", [&](Call& call) {
        {
            // The inner block gives the mutex back before record locks it again; std::mutex is not
            // recursive, so holding it across that call would deadlock the worker.
            std::unique_lock lock(m);
            if (call.text("key") == "first") cv.wait(lock, [&] { return gate_open; });
        }
        record(call);
        return Reply();
    });
    table.set_handler("kavri_poll_link", [&](Call& call) {
        record(call);
        return Reply();
    });
    Dispatcher d(table, ctx);
    const auto caller = std::this_thread::get_id();
    std::atomic<int> replies{0};
    std::atomic<bool> replied_on_caller{false};
    // Runs on the dispatcher's threads, so its counters are atomic. It also wakes the waiting
    // test, since record adds its entry without notifying anyone.
    auto reply = [&](bool, std::string) {
        if (std::this_thread::get_id() == caller) replied_on_caller = true;
        ++replies;
        cv.notify_all();
    };
    d.dispatch("get_setting", R"({"key":"first"})", reply);
    d.dispatch("get_setting", R"({"key":"second"})", reply);
    d.dispatch("get_setting", "{}", reply);  // a bad argument is answered in its turn too
    d.dispatch("kavri_poll_link", R"({"pollUrl":"u"})", reply);
    {
        // The asynchronous call is not held up by the blocked synchronous one.
        std::unique_lock lock(m);
        // With the first synchronous call held and the second queued behind it, the asynchronous
        // call is the only one that can add an entry, so a size of exactly 1 identifies it.
        const bool async_ran = cv.wait_for(lock, 10s, [&] { return ran.size() == 1; });
        gate_open = true;  // before any assertion can leave the test with the worker held
        cv.notify_all();
        ASSERT_TRUE(async_ran);
        EXPECT_EQ(ran[0].first, "kavri_poll_link:");
    }
    // Waits until the dispatcher has nothing left to do, so the results can be read without the
    // lock and the replies no longer touch this test's locals.
    d.wait_async_idle();
    // Four replies stand against three recorded runs: the call without a key is answered but never
    // reaches its handler.
    EXPECT_EQ(replies, 4);
    EXPECT_FALSE(replied_on_caller);
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[1].first, "get_setting:first");
    EXPECT_EQ(ran[2].first, "get_setting:second");
    // The same thread id for both means one worker served the synchronous calls.
    EXPECT_EQ(ran[1].second, ran[2].second);
    EXPECT_NE(ran[1].second, caller);
}

// Calls ordered by an argument run one at a time per value, in arrival order, whichever finishes
// reading its arguments first; other values run side by side.
TEST_F(BridgeTest, OrderedCallsOfOneValueRunInArrivalOrder) {
    std::mutex m;
    std::map<std::string, std::vector<std::string>> order;  // id -> fullText in run order
    std::map<std::string, int> running;
    bool overlapped = false;
    // From here on, calls to this command that carry the same id form one lane, while different
    // ids may run at the same time.
    table.set_ordered_by("update_transcript_data", "id");
    table.set_handler("update_transcript_data", [&](Call& call) {
        const std::string id = call.text("id");
        {
            std::lock_guard lock(m);
            // The count is read before it is raised, so anything above 0 means another call with
            // this id is still inside the handler. Once an overlap has been seen the counting
            // stops, which no longer matters because the flag stays set.
            overlapped = overlapped || running[id]++ > 0;
        }
        // Sleeping without the lock leaves a gap in which a second call of the same id could
        // enter; with the mutex held, the test itself would prevent the overlap it looks for.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        std::lock_guard lock(m);
        --running[id];
        order[id].push_back(call.text("fullText"));
        return Reply();
    });
    Dispatcher d(table, ctx);
    std::vector<std::string> sent_a, sent_b;
    for (int i = 0; i < 40; ++i) {
        // Big arguments early, small ones later: unordered, the small ones would overtake.
        const std::string raw(i % 2 ? 10 : (40 - i) * 20000, 'w');
        // Multiples of 3 go to "b" and the others to "a", which mixes the two lanes while each
        // keeps its own list of expected numbers.
        const std::string id = i % 3 ? "a" : "b";
        (id == "a" ? sent_a : sent_b).push_back(std::to_string(i));
        d.dispatch("update_transcript_data",
                   nlohmann::json{{"id", id}, {"fullText", std::to_string(i)}, {"rawJson", raw}}.dump(),
                   [](bool, std::string) {});
        // A failing call in the same lane keeps its turn without blocking the ones after it.
        if (i == 7) d.dispatch("update_transcript_data", R"({"id":"a"})", [](bool, std::string) {});
    }
    d.wait_async_idle();
    EXPECT_FALSE(overlapped);
    // The extra call sent at i = 7 has no fullText, so it is refused before the handler and leaves
    // no trace in the list.
    EXPECT_EQ(order["a"], sent_a);
    EXPECT_EQ(order["b"], sent_b);
}

// A reply function that throws is called once more with the failure, so no caller waits forever.
TEST_F(BridgeTest, AReplyThatCannotBeSentIsAnsweredWithTheFailure) {
    // The handler itself succeeds, so the failure reported below can only come from sending the
    // reply.
    table.set_handler("get_setting", [](Call&) { return Reply::text("value"); });
    Dispatcher d(table, ctx);
    std::promise<std::pair<bool, std::string>> second;
    int calls = 0;
    d.dispatch("get_setting", R"({"key":"k"})", [&](bool ok, std::string text) {
        // Only the first reply throws. The second fulfils the promise, which can be set just once,
        // and the get below waits until that has happened.
        if (++calls == 1) throw std::runtime_error("no room for the reply");
        second.set_value({ok, text});
    });
    const auto [ok, text] = second.get_future().get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(text, "The reply of command get_setting could not be sent: no room for the reply");
}

// With the debug detail on, a call carrying a whole word list logs where its time went on this
// side (sizes and times only, never the arguments); small calls and a run without the detail log
// nothing of the kind.
TEST_F(BridgeTest, BigCallsLogTheirTimesButNeverTheirArguments) {
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the path
    // may only be taken from the string after the call.
    std::string tmpl = (std::filesystem::temp_directory_path() / "qeb-bridge-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    const std::filesystem::path dir = tmpl;
    table.set_handler("update_transcript_data", [](Call& c) { return Reply::text(std::to_string(c.text("rawJson").size())); });
    const std::string secret = "SECRET-WORD";
    // rawJson is a string argument that itself holds JSON, hence the dump that adds quotes and
    // escapes. The marker word goes into both text arguments, so a leak of either would be found
    // in the log.
    auto args = [&](std::size_t text_bytes) {
        std::string raw = "[\"" + secret + std::string(text_bytes, 'w') + "\"]";
        return R"({"id":"t1","fullText":")" + secret + R"(","rawJson":)" + json(raw).dump() + "}";
    };
    struct Case {
        const char* name;
        std::size_t text_bytes;
        bool detail_on;
        bool logged;
    };
    // The big cases put the threshold's worth of filler into the list alone; the marker, the
    // brackets and the other arguments push the whole text above it.
    const std::vector<Case> cases = {
        {"a whole list", kBigTransferBytes, true, true},
        {"a small call", 100, true, false},
        {"a whole list without the detail", kBigTransferBytes, false, false},
    };
    for (const auto& c : cases) {
        const std::filesystem::path file = dir / (std::string(c.name) + ".log");
        log::init_to_file(file, false);
        // The log is opened in every case and closed again here when the detail is meant to be
        // off, so the call runs without one.
        if (!c.detail_on) log::shutdown();
        const std::string call = args(c.text_bytes);
        const Outcome o = run("update_transcript_data", call);
        // The log is closed before its file is read back.
        log::shutdown();
        EXPECT_TRUE(o.ok) << c.name << ": " << o.text;
        std::ifstream in(file);
        const std::string logged((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The logged size is the length of the complete argument text. That text is still
        // available here because run received its own copy.
        const std::string line = "[qeb:bridge] update_transcript_data: " + std::to_string(call.size()) +
                                 " bytes of arguments; queued ";
        EXPECT_EQ(logged.find(line) != std::string::npos, c.logged) << c.name << ": " << logged;
        if (c.logged) {
            EXPECT_NE(logged.find(" ms, ran "), std::string::npos) << logged;
        }
        // Checked in each case, whether or not a line was expected.
        EXPECT_EQ(logged.find(secret), std::string::npos) << c.name;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

// Closing refuses new calls at once and waits, bounded, for accepted store and package calls.
TEST_F(BridgeTest, CloseWaitsForAcceptedWritesAndRefusesNewCalls) {
    std::mutex m;
    std::condition_variable cv;
    bool release = false, started = false;
    table.set_handler("save_setting", [&](Call&) {
        // Waiting on the condition variable releases the mutex, so the test can look at started
        // and later set release while the handler is held here.
        std::unique_lock lock(m);
        started = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        return Reply();
    });
    Dispatcher d(table, ctx);
    std::promise<bool> saved;
    d.dispatch("save_setting", R"({"key":"k","value":"v"})", [&](bool ok, std::string) { saved.set_value(ok); });
    {
        // Waits until the save is really running, so the close below meets a call in progress. The
        // block ends before that close, which frees the mutex again.
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return started; });
    }
    EXPECT_FALSE(d.close(std::chrono::milliseconds(50)));  // still running: the bound ends the wait
    // Although the first close gave up waiting, the dispatcher goes on refusing new calls; it does
    // not reopen.
    const Outcome refused = d.invoke_blocking("get_setting", R"({"key":"k"})");
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "Command get_setting was not run: the application is closing");
    // The save is let go from another thread because the next close blocks this one. That close
    // returns true as soon as the save has ended, well before its 10 s are over.
    std::thread releaser([&] {
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    });
    EXPECT_TRUE(d.close(10s));
    releaser.join();
    // A call accepted before closing still gets its normal answer.
    EXPECT_TRUE(saved.get_future().get());
}

// The end of the program waits for a save while it makes progress, however long, and gives up
// one that has shown none for the stall limit. Looks at a simulated clock, one per second.
TEST(CloseWaitTest, WaitsWhileSavesProgressAndGivesUpStalledOnes) {
    struct Case {
        const char* name;
        std::vector<SaveProgress> looks;  // one a second
        CloseVerdict last;
    };
    // Each look holds the number of pending saves and a progress mark. With a limit of 10 s, ten
    // looks at an unchanged mark end at second 9 and still wait, while an eleventh at second 10
    // gives up. In the last case the mark changes for the last time at second 6 and the ten looks
    // after it end at second 16, again exactly 10 s later.
    const std::vector<Case> cases = {
        {"nothing pending", {{0, 0}}, CloseVerdict::Done},
        // A 206 MB word list still being written at 20 s: the old 5 s grace would have dropped it.
        {"progress every second for 20 s",
         [] {
             std::vector<SaveProgress> v;
             for (std::uint64_t i = 0; i <= 20; ++i) v.push_back({1, i});
             return v;
         }(),
         CloseVerdict::Wait},
        {"progress, then ends", {{1, 1}, {1, 2}, {1, 3}, {0, 4}}, CloseVerdict::Done},
        {"stalled from the start: 9 s", std::vector<SaveProgress>(10, SaveProgress{1, 7}), CloseVerdict::Wait},
        {"stalled from the start: 10 s", std::vector<SaveProgress>(11, SaveProgress{1, 7}), CloseVerdict::Abandon},
        {"progress for 6 s, then stalled for 10 s",
         [] {
             std::vector<SaveProgress> v;
             for (std::uint64_t i = 0; i <= 6; ++i) v.push_back({2, i});
             for (int i = 0; i < 10; ++i) v.push_back({2, 6});
             return v;
         }(),
         CloseVerdict::Abandon},
    };
    for (const Case& c : cases) {
        CloseWait wait(10s);
        // Time is passed in with each look, so the cases cover many seconds without sleeping; the
        // starting point itself does not matter.
        const auto start = CloseWait::Clock::time_point{};
        CloseVerdict v = CloseVerdict::Wait;
        for (std::size_t i = 0; i < c.looks.size(); ++i) {
            v = wait.look(start + std::chrono::seconds(i), c.looks[i]);
            // Every look but the last has to say Wait, which pins the verdict to its exact second
            // and catches one that comes too early.
            if (i + 1 < c.looks.size()) EXPECT_EQ(v, CloseVerdict::Wait) << c.name << " look " << i;
        }
        EXPECT_EQ(v, c.last) << c.name;
    }
}

// The real close: a save that keeps working (CPU) is waited for past the stall limit and lands;
// one that waits on something that never comes is given up after the limit.
TEST_F(BridgeTest, CloseWaitsForAWorkingSaveAndGivesUpAStalledOne) {
    // Written by the test and read on the worker's thread, hence atomic.
    std::atomic<bool> stall{false};
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    table.set_handler("save_setting", [&](Call&) {
        if (stall) {
            std::unique_lock lock(m);
            cv.wait(lock, [&] { return release; });
            return Reply();
        }
        // Busy for 3 s: three times the stall limit below, which is long enough that a loaded
        // machine's scheduler never leaves the busy thread without CPU for all of it.
        const auto end = std::chrono::steady_clock::now() + 3000ms;
        // A volatile counter keeps the compiler from dropping the additions as unused work.
        volatile std::uint64_t x = 0;
        while (std::chrono::steady_clock::now() < end) x = x + 1;
        return Reply();
    });
    // The stalled round has to come last: it sets release, which is not reset, so a later stalled
    // save would pass straight through.
    for (const bool stalled : {false, true}) {
        SCOPED_TRACE(stalled ? "stalled" : "working");
        stall = stalled;
        // Each round needs its own dispatcher, because one that has been closed takes no more
        // calls.
        Dispatcher d(table, ctx);
        std::promise<bool> saved;
        d.dispatch("save_setting", R"({"key":"k","value":"v"})", [&](bool ok, std::string) { saved.set_value(ok); });
        while (d.save_progress().pending == 1 && d.save_progress().mark == 0) std::this_thread::sleep_for(1ms);
        // The clock starts once the save has shown some progress or has already ended, so time
        // spent waiting for a worker is not counted.
        const auto start = std::chrono::steady_clock::now();
        const bool landed = d.close(1000ms);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(landed, !stalled);
        if (stalled) {
            EXPECT_GE(took, 1000ms);
            // The limit runs from the last sign of progress and not from the call to close, so the
            // upper bound leaves plenty of room.
            EXPECT_LT(took, 6s);
            {
                // The abandoned handler is still waiting, so it must be let go before its result
                // can be fetched below and the dispatcher can be taken down.
                std::lock_guard lock(m);
                release = true;
            }
            cv.notify_all();
        } else {
            // A wait beyond the 1 s limit proves that progress extends it. The bound is below the
            // handler's 3 s because part of that time has passed before the clock starts.
            EXPECT_GE(took, 1800ms) << "gave up a save that was still working";
        }
        // Even the save that close gave up on is answered once it can finish. Waiting for that
        // answer also keeps the promise alive until the reply has used it.
        EXPECT_TRUE(saved.get_future().get());
    }
}

TEST_F(BridgeTest, BlockedAsyncCommandsDoNotStarveOthers) {
    // Many asynchronous calls that each wait for all the others: a fixed small pool would hang.
    constexpr int kCalls = 12;
    std::mutex m;
    std::condition_variable cv;
    int arrived = 0;
    table.set_handler("kavri_poll_link", [&](Call&) {
        std::unique_lock lock(m);
        ++arrived;
        cv.notify_all();
        // No handler can go on until all 12 are inside at once. With fewer threads than that, the
        // wait ends after 10 s and yields false, so the test fails on the comparison and does not
        // hang.
        const bool all = cv.wait_for(lock, 10s, [&] { return arrived == kCalls; });
        return Reply::boolean(all);
    });
    Dispatcher d(table, ctx);
    // The replies have a mutex of their own, since they arrive on several threads.
    std::mutex replies_mutex;
    std::vector<std::string> replies;
    for (int i = 0; i < kCalls; ++i) {
        d.dispatch("kavri_poll_link", R"({"pollUrl":"u"})", [&](bool ok, std::string text) {
            std::lock_guard lock(replies_mutex);
            replies.push_back(ok ? std::move(text) : "failed: " + text);
        });
    }
    d.wait_async_idle();
    // All replies are expected to be equal, so the order in which they arrive does not matter.
    EXPECT_EQ(replies, std::vector<std::string>(kCalls, "true"));
}

TEST_F(BridgeTest, JobCommands) {
    // Installs the real job handlers in place of the echo, working on the fixture's manager.
    jobs::register_jobs_commands(table);
    EXPECT_EQ(run("jobs_status", R"({"transcriptId":"t"})").text, "[]");
    EXPECT_EQ(run("jobs_cancel", R"({"jobId":"nope"})").text, "job not found: nope");
    EXPECT_FALSE(run("jobs_cancel", R"({"jobId":"nope"})").ok);

    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    // The job blocks until it is released, so it cannot have finished when the cancel arrives. It
    // ignores its handle and would end normally, which makes the cancelled status below the work
    // of the command alone.
    const std::string id = manager.spawn("t", jobs::JobKind::Ffprobe, [&](jobs::JobHandle&) -> json {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
        return nullptr;
    });
    const Outcome cancelled = run("jobs_cancel", json{{"jobId", id}}.dump());
    EXPECT_TRUE(cancelled.ok);
    EXPECT_EQ(cancelled.text, "null");
    {
        // The release has to come before wait_idle, which would otherwise wait for a job that is
        // still held.
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    }
    manager.wait_idle();
    const json list = json::parse(run("jobs_status", R"({"transcriptId":"t"})").text);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["id"], id);
    EXPECT_EQ(list[0]["kind"], "ffprobe");
    EXPECT_EQ(list[0]["status"], "cancelled");
    // The command's reply has to match the manager's own snapshot text exactly, not just in the
    // fields checked above.
    EXPECT_EQ(run("jobs_status", R"({"transcriptId":"t"})").text, jobs::snapshot_list_json({*manager.get_snapshot(id)}));
}

TEST(PendingOpenQebPathsTest, TakeEmptiesTheList) {
    PendingOpenQebPaths p;
    p.add({"a.qeb", "/home/u/My Case.qeb"});
    // Taking hands over the paths in the order they were added and leaves the list empty, so a
    // path is delivered once.
    EXPECT_EQ(p.take(), (std::vector<std::string>{"a.qeb", "/home/u/My Case.qeb"}));
    EXPECT_TRUE(p.take().empty());
}

TEST(AppContextTest, FacilitiesByType) {
    struct Dialogs {
        int n = 3;
    };
    struct Secrets {};
    AppContext ctx;
    Dialogs d;
    // A facility is looked up by its type alone, and the answer is a null pointer until one is
    // provided. Providing Dialogs makes that object reachable and leaves the lookup of Secrets
    // null.
    EXPECT_EQ(ctx.service<Dialogs>(), nullptr);
    ctx.provide<Dialogs>(&d);
    EXPECT_EQ(ctx.service<Dialogs>()->n, 3);
    EXPECT_EQ(ctx.service<Secrets>(), nullptr);
}

}  // namespace
}  // namespace qeb::bridge
