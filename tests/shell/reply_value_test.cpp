// What the page's side of the bridge receives for a reply: the envelope as one JavaScript string
// (the page parses it); a reply that is not valid UTF-8 becomes a failure.
#include <gtest/gtest.h>

#include <jsc/jsc.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "shell/web_shell.hpp"

using namespace qeb::shell;

namespace {

TEST(ReplyValue, ThePageGetsTheEnvelopeAsText) {
    struct Case {
        bool ok;
        std::string text;
        nlohmann::json envelope;
    };
    const std::string big = "[" + std::string(3 << 20, ' ') + "\"Señoría 證人 🙂\"]";
    const std::vector<Case> cases = {
        {true, R"({"id":"t1","words":["Señoría","🙂"]})", {{"ok", true}, {"value", {{"id", "t1"}, {"words", {"Señoría", "🙂"}}}}}},
        {true, "null", {{"ok", true}, {"value", nullptr}}},
        {true, big, {{"ok", true}, {"value", {"Señoría 證人 🙂"}}}},
        {false, "Transcript \"t1\" not found\n", {{"ok", false}, {"error", "Transcript \"t1\" not found\n"}}},
        {true, "[\"\xff\xfe\"]", {{"ok", false}, {"error", "invalid reply from the command"}}},
        {false, "bad \xc3", {{"ok", false}, {"error", "bad \xef\xbf\xbd"}}},  // a failure's text, mended
    };
    JSCContext* js = jsc_context_new();
    for (const auto& c : cases) {
        JSCValue* v = reply_value(js, c.ok, c.text);
        ASSERT_TRUE(v && jsc_value_is_string(v)) << c.text.substr(0, 40);
        gchar* text = jsc_value_to_string(v);
        EXPECT_EQ(nlohmann::json::parse(text), c.envelope) << c.text.substr(0, 40);
        g_free(text);
        g_object_unref(v);
    }
    g_object_unref(js);
}

}  // namespace
