// Reading a call's arguments when one member carries JSON text unescaped: the exact bytes the
// argument receives, and what is refused.

#include <gtest/gtest.h>

#include <future>
#include <nlohmann/json.hpp>

#include "bridge/app_context.hpp"
#include "bridge/call_args.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "core/json.hpp"

namespace qeb::bridge {
namespace {

using json = nlohmann::json;

// A word list as the page's JSON.stringify writes it: non-ASCII as UTF-8, quotes and controls
// escaped, U+2028/U+2029 left as they are, lone surrogates escaped.
const std::string kList = "[{\"word\":\"Se\xC3\xB1or\xC3\xAD" "a \xF0\x9F\x99\x82\",\"speaker\":\"rawJson\"},"
                          "{\"word\":\"\\\"q\\\"\\n\\t\\\\\",\"start\":1.5},"
                          "{\"word\":\"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c\",\"x\":\"\\ud800\\udfff\"},"
                          "{\"rawJson\":[{\"rawJson\":null}]}]";

TEST(CallArguments, RawMemberTakesItsExactText) {
    struct Case {
        const char* label;
        std::string body;
        std::string raw_key;
        json expected;                 // the argument object read
        std::string duplicated;  // the argument noted as repeated ("" for none)
    };
    const Case cases[] = {
        {"last member, the list verbatim", "{\"id\":\"t1\",\"fullText\":\"a b\",\"rawJson\":" + kList + "}", "rawJson",
         {{"id", "t1"}, {"fullText", "a b"}, {"rawJson", kList}}, ""},
        {"the key's name inside earlier strings and nested values is not the member",
         "{\"fullText\":\"\\\"rawJson\\\":[1]\",\"o\":{\"rawJson\":2},\"rawJson\":[3]}", "rawJson",
         {{"fullText", "\"rawJson\":[1]"}, {"o", {{"rawJson", 2}}}, {"rawJson", "[3]"}}, ""},
        {"white space around the value and the object is not part of the text", " {\"rawJson\" : \n [1, 2] \t} \n",
         "rawJson", {{"rawJson", "[1, 2]"}}, ""},
        {"a malformed value is taken as it is, for its reader to refuse", "{\"id\":\"t1\",\"rawJson\":[1,2}", "rawJson",
         {{"id", "t1"}, {"rawJson", "[1,2"}}, ""},
        {"an unterminated string in the value too", "{\"rawJson\":[\"abc}", "rawJson", {{"rawJson", "[\"abc"}}, ""},
        {"an empty value", "{\"rawJson\":}", "rawJson", {{"rawJson", ""}}, ""},
        {"what follows the value belongs to it: no member can be added behind it",
         "{\"id\":\"t1\",\"rawJson\":[1],\"id\":\"t2\"}", "rawJson", {{"id", "t1"}, {"rawJson", "[1],\"id\":\"t2\""}}, ""},
        {"a repeated key: the first takes the rest, which its reader refuses",
         "{\"rawJson\":\"[0]\",\"rawJson\":[1]}", "rawJson", {{"rawJson", "\"[0]\",\"rawJson\":[1]"}}, ""},
        {"a key repeated before the raw member is a duplicate", "{\"id\":\"a\",\"id\":\"b\",\"rawJson\":[1]}",
         "rawJson", {{"id", "b"}, {"rawJson", "[1]"}}, "id"},
        {"a body without the key reads as usual", "{\"id\":\"t1\"}", "rawJson", {{"id", "t1"}}, ""},
        {"without a raw key, every member is read", "{\"id\":\"t1\",\"rawJson\":\"[1]\"}", "",
         {{"id", "t1"}, {"rawJson", "[1]"}}, ""},
    };
    for (const Case& c : cases) {
        std::string body = c.body;
        Duplicates duplicates;
        const json doc = read_call_arguments(body, c.raw_key, duplicates);
        EXPECT_EQ(doc, c.expected) << c.label;
        EXPECT_EQ(duplicates.empty() ? "" : duplicates.begin()->first, c.duplicated) << c.label;
    }
}

TEST(CallArguments, UnreadableBodiesAreRefused) {
    const std::pair<const char*, std::string> cases[] = {
        {"not an object", "[1]"},
        {"no closing brace after the value", "{\"rawJson\":[1]"},
        {"the object closed before the value", "{\"id\":\"t1\"} \"rawJson\":[1]"},
        {"a malformed member before the value", "{\"id\":t1,\"rawJson\":[1]}"},
        {"an unterminated key", "{\"rawJson"},
        {"nothing", ""},
    };
    for (const auto& [label, text] : cases) {
        std::string body = text;
        Duplicates duplicates;
        EXPECT_THROW(read_call_arguments(body, "rawJson", duplicates), JsonTextError) << label;
    }
}

// Through the dispatcher: the handler sees the raw text as the string argument, and the other
// arguments as usual.
TEST(CallArguments, DispatchedRawTextReachesTheCommand) {
    CommandTable table;
    AppContext ctx;
    table.set_handler("update_transcript_data", [](Call& call) {
        return Reply::json_text(json{{"id", call.text("id")}, {"rawJson", call.text("rawJson")},
                                     {"renderedText", call.opt_text("renderedText").value_or("-")}}
                                    .dump());
    });
    Dispatcher d(table, ctx);
    const auto call = [&](std::string body, std::string raw_key) {
        std::promise<std::pair<bool, std::string>> done;
        d.dispatch("update_transcript_data", std::move(body),
                   [&](bool ok, std::string text) { done.set_value({ok, std::move(text)}); }, std::move(raw_key));
        return done.get_future().get();
    };
    const auto [ok, text] = call("{\"id\":\"t1\",\"fullText\":\"x\",\"rawJson\":" + kList + "}", "rawJson");
    ASSERT_TRUE(ok) << text;
    EXPECT_EQ(json::parse(text), (json{{"id", "t1"}, {"rawJson", kList}, {"renderedText", "-"}}));
    // The same body without the raw key is not an argument object of texts: refused as such.
    const auto [plain_ok, plain_text] = call("{\"id\":\"t1\",\"fullText\":\"x\",\"rawJson\":[1]}", "");
    EXPECT_FALSE(plain_ok);
    EXPECT_TRUE(plain_text.starts_with("invalid args `rawJson` for command `update_transcript_data`")) << plain_text;
    // An argument repeated before the raw member is refused like any repeated argument.
    const auto [dup_ok, dup_text] = call("{\"id\":\"t1\",\"id\":\"t2\",\"fullText\":\"x\",\"rawJson\":[1]}", "rawJson");
    EXPECT_FALSE(dup_ok);
    EXPECT_TRUE(dup_text.starts_with("invalid args `id`")) << dup_text;
}

}  // namespace
}  // namespace qeb::bridge
