// The store's commands through the real command table and dispatcher: saves of one transcript
// from concurrent callers land in the order they were sent, and closing the program waits for a
// save already under way.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "bridge/app_context.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "store/commands.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store_test_support.hpp"

namespace qeb::store {
namespace {

using testing::ProjectRootTest;
using namespace std::chrono_literals;

class OrderedWritesTest : public ProjectRootTest {
protected:
    void SetUp() override {
        ProjectRootTest::SetUp();
        Connection conn = open_db();
        ensure_transcripts_table(conn);
        conn.close();
        insert_transcript("t1");
        register_store_commands(table_);
    }

    static std::string save_args(const std::string& raw) {
        return nlohmann::json{{"id", "t1"}, {"fullText", "text of " + raw.substr(0, 8)}, {"rawJson", raw}}.dump();
    }

    bridge::AppContext ctx_;
    bridge::CommandTable table_;
};

TEST_F(OrderedWritesTest, InterleavedSavesFromConcurrentCallersEndWithTheLastOneSent) {
    bridge::Dispatcher dispatcher(table_, ctx_);
    constexpr int kSaves = 50;
    std::mutex send_mutex;
    std::string last_sent;
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 5; ++c) {
        callers.emplace_back([&, c] {
            for (int i = c; i < kSaves; i += 5) {
                // Big word lists and tiny ones mixed: unordered, a tiny later save would land
                // first and a big earlier one overwrite it.
                std::string raw = "[\"save-" + std::to_string(100 + i) + "\"" +
                                  std::string(i % 2 ? 0 : 400000, ' ') + "]";
                std::lock_guard lock(send_mutex);  // defines which save was sent last
                last_sent = raw;
                dispatcher.dispatch("update_transcript_data", save_args(raw), [&](bool ok, std::string) {
                    if (!ok) ++failures;
                });
            }
        });
    }
    for (auto& t : callers) t.join();
    dispatcher.wait_async_idle();
    EXPECT_EQ(failures, 0);
    // The save's number and its length name it (the text itself is too long for a command line).
    EXPECT_EQ(sql("SELECT substr(raw_json, 1, 12) || '|' || length(raw_json) FROM simple_transcripts WHERE id = 't1'"),
              last_sent.substr(0, 12) + "|" + std::to_string(last_sent.size()) + "\n");
}

TEST_F(OrderedWritesTest, ASaveUnderWayWhenTheProgramClosesIsStored) {
    bridge::Dispatcher dispatcher(table_, ctx_);
    // Another connection holds the write lock, so the save waits inside SQLite (busy time-out).
    Connection blocker = open_db();
    blocker.exec_batch("BEGIN IMMEDIATE");
    std::promise<bool> saved;
    dispatcher.dispatch("update_transcript_data", save_args("[\"final words\"]"),
                        [&](bool ok, std::string) { saved.set_value(ok); });

    std::atomic<bool> closed{false};
    auto closing = std::async(std::launch::async, [&] {
        const bool landed = dispatcher.close(10s);
        closed = true;
        return landed;
    });
    std::this_thread::sleep_for(200ms);  // give close() the chance to return too early
    EXPECT_FALSE(closed) << "close() did not wait for the save";
    blocker.exec_batch("COMMIT");
    EXPECT_TRUE(closing.get());
    EXPECT_TRUE(saved.get_future().get());
    EXPECT_EQ(sql("SELECT raw_json FROM simple_transcripts WHERE id = 't1'"), "[\"final words\"]\n");

    const bridge::Outcome late = dispatcher.invoke_blocking("update_transcript_data", save_args("[\"late\"]"));
    EXPECT_FALSE(late.ok);
    EXPECT_EQ(sql("SELECT raw_json FROM simple_transcripts WHERE id = 't1'"), "[\"final words\"]\n");
}

}  // namespace
}  // namespace qeb::store
