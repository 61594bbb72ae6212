// The AI commands through the real command table and dispatcher, in process, with the settings
// and the clock injected through the application context.

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ai/commands.hpp"
#include "ai_test_support.hpp"
#include "app/register_all.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"

namespace qeb::ai {
namespace {

using Clock = std::chrono::steady_clock;

// Builds the command path afresh for each test: a table, a context and a dispatcher over both,
// with the AI commands bound to the fake service through `env_`. Tests then send JSON arguments to
// the dispatcher and examine the JSON replies.
class AiCommands : public testing::RootTest {
protected:
    void SetUp() override {
        RootTest::SetUp();
        const std::string base = fake_.base_url();
        env_.base_url = [base] { return base; };
        env_.settings = [] { return ServiceTokens{testing::kToken, testing::kHfToken}; };
        // Polls wait no real time.
        env_.sleep = [](std::chrono::milliseconds) {};
        // The AI commands are registered after the general set, with the test's own environment,
        // and the dispatcher is built once the table is complete.
        app::register_all(table_);
        register_ai_commands(table_, env_);
        dispatcher_ = std::make_unique<bridge::Dispatcher>(table_, ctx_);
    }
    void TearDown() override {
        // A test stopped by a failed ASSERT may still be holding replies. They are let go first,
        // so that calls waiting on the service can finish before the dispatcher is destroyed.
        fake_.release();
        dispatcher_.reset();
        RootTest::TearDown();
    }

    // Collects replies of asynchronous calls by tag.
    struct Replies {
        // Guards `by_tag`, which reply callbacks fill while the test thread waits.
        std::mutex mutex;
        std::condition_variable changed;
        std::map<std::string, bridge::Outcome> by_tag;

        bridge::ReplyFn fn(std::string tag) {
            // The callback keeps `this`, so the Replies object must outlive every call it was
            // handed to; the tag is copied.
            return [this, tag](bool ok, std::string text) {
                std::lock_guard lock(mutex);
                by_tag[tag] = bridge::Outcome{ok, std::move(text)};
                changed.notify_all();
            };
        }
        // Waits (bounded, so a broken build fails instead of hanging) for `tag`.
        bool wait_for(const std::string& tag) {
            std::unique_lock lock(mutex);
            // The predicate is tested before sleeping, so a reply that came earlier counts at
            // once. False means the time ran out.
            return changed.wait_for(lock, std::chrono::seconds(60), [&] { return by_tag.count(tag) > 0; });
        }
        std::size_t count(const std::string& prefix) {
            std::lock_guard lock(mutex);
            std::size_t n = 0;
            for (const auto& [k, v] : by_tag) n += k.starts_with(prefix) ? 1 : 0;
            return n;
        }
    };

    // Hides the private `env_` of RootTest, which is a different object: that one changes process
    // variables, this one is handed to the commands.
    CommandEnvironment env_;
    bridge::AppContext ctx_;
    bridge::CommandTable table_;
    std::unique_ptr<bridge::Dispatcher> dispatcher_;
};

// Occupies the dispatcher with eight calls that cannot finish, then shows that a ninth, unrelated
// call still completes. The order hold, dispatch, count, probe, release is what gives the checks
// their meaning.
TEST_F(AiCommands, LongServiceCallsDoNotStarveOtherAsynchronousCommands) {
    // Eight language-model runs whose service does not answer yet.
    fake_.hold();
    Replies replies;
    for (int i = 0; i < 8; ++i) {
        dispatcher_->dispatch("run_replicate_llm", R"({"systemPrompt":"s","userText":"u)" + std::to_string(i) + R"("})",
                              replies.fn("llm" + std::to_string(i)));
    }
    // All eight are waiting inside the service call.
    const auto give_up = Clock::now() + std::chrono::seconds(60);
    while (fake_.request_count() < 8 && Clock::now() < give_up) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // With fewer than eight requests at the service, some runs would not be waiting yet and the
    // probe below would prove less.
    ASSERT_EQ(fake_.request_count(), 8u);

    // An unrelated asynchronous command answers meanwhile.
    dispatcher_->dispatch("get_recipe", R"({"recipeId":"default-transcription"})", replies.fn("other"));
    ASSERT_TRUE(replies.wait_for("other"));
    EXPECT_TRUE(replies.by_tag["other"].ok);
    EXPECT_EQ(nlohmann::json::parse(replies.by_tag["other"].text)["id"], "default-transcription");
    // No model run has replied yet, so the other command answered while all eight were still held.
    EXPECT_EQ(replies.count("llm"), 0u);

    fake_.release();
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(replies.wait_for("llm" + std::to_string(i)));
    for (int i = 0; i < 8; ++i) {
        const auto& out = replies.by_tag["llm" + std::to_string(i)];
        ASSERT_TRUE(out.ok) << out.text;
        // The fake's three default pieces joined: "The witness", " was on patrol" and " near Fifth
        // and Main."
        EXPECT_EQ(nlohmann::json::parse(out.text)["text"], "The witness was on patrol near Fifth and Main.");
    }
}

// Follows one recording through four commands, each fed from the reply before it: the copied path
// goes to the upload, its URL to the prediction, and the prediction's id to the polling.
TEST_F(AiCommands, ASpeechPredictionRunsThroughTheTable) {
    testing::write_file(root_ / "chunk.mp3", "ID3 audio");
    const bridge::Outcome copy =
        dispatcher_->invoke_blocking("copy_file_to_uploads", R"({"sourcePath":")" + (root_ / "chunk.mp3").string() + "\"}");
    ASSERT_TRUE(copy.ok) << copy.text;
    // The reply is a JSON string, so it is parsed to remove the quotes and escapes.
    const std::string copy_path = nlohmann::json::parse(copy.text);
    const bridge::Outcome url = dispatcher_->invoke_blocking("upload_file_to_replicate",
                                                             nlohmann::json{{"filePath", copy_path}}.dump());
    ASSERT_TRUE(url.ok) << url.text;
    const bridge::Outcome created = dispatcher_->invoke_blocking(
        "create_replicate_prediction",
        nlohmann::json{{"audioUrl", nlohmann::json::parse(url.text)}, {"webhookUrl", nullptr}, {"modelVersion", "v"},
                       {"apiToken", ""}, {"hfToken", ""}, {"prompt", ""}, {"caseMetadata", nullptr}}
            .dump());
    ASSERT_TRUE(created.ok) << created.text;
    const std::string id = nlohmann::json::parse(created.text)["id"];
    std::string status;
    nlohmann::json last;
    // By default the fake reports "processing" on the first poll of a prediction and "succeeded"
    // from the second, so five rounds leave room while still ending if the status never changes.
    for (int i = 0; i < 5 && status != "succeeded"; ++i) {
        const bridge::Outcome got =
            dispatcher_->invoke_blocking("get_replicate_prediction", nlohmann::json{{"predictionId", id}}.dump());
        ASSERT_TRUE(got.ok) << got.text;
        last = nlohmann::json::parse(got.text);
        status = last["status"];
    }
    EXPECT_EQ(status, "succeeded");
    // The first word of the fake's sample hearing, which opens with "Good morning."
    EXPECT_EQ(last["output"]["segments"][0]["words"][0]["word"], "Good");
    // The upload is expected to be the first request the service saw, carrying the bytes written
    // at the top of the test.
    EXPECT_EQ(fake_.requests()[0].parts[0].data, "ID3 audio");
}

}  // namespace
}  // namespace qeb::ai
