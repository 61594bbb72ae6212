// Language-model runs against the fake service, on a fake clock so the five-minute limit runs in
// milliseconds.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <nlohmann/json.hpp>

#include "ai/llm.hpp"
#include "ai_test_support.hpp"

namespace qeb::ai {
namespace {

using fake_ai::FakeReply;
using Clock = std::chrono::steady_clock;

// A clock that only moves when the code under test sleeps.
struct FakeClock {
    // Shared, because install() hands the counters to functions inside a context that may be
    // copied. All copies then read the same time, and the test sees the same sleep count.
    std::shared_ptr<std::atomic<Clock::rep>> ticks = std::make_shared<std::atomic<Clock::rep>>(0);
    std::shared_ptr<std::atomic<int>> sleeps = std::make_shared<std::atomic<int>>(0);
    // Captures the two pointers by value, so the installed functions stay valid without the
    // FakeClock itself. Both functions must be replaced together: with a real clock and a fake
    // sleep, the time limit would not advance with the waits.
    void install(ServiceContext& ctx) const {
        auto t = ticks;
        auto s = sleeps;
        ctx.now = [t] { return Clock::time_point(Clock::duration(t->load())); };
        ctx.sleep = [t, s](std::chrono::milliseconds d) {
            // Milliseconds are converted to the clock's own unit first. Where steady_clock counts
            // nanoseconds, a wait of 1000 ms adds 1,000,000,000 ticks.
            t->fetch_add(std::chrono::duration_cast<Clock::duration>(d).count());
            ++*s;
        };
    }
};

// The clock belongs to the fixture and is not reset by run(), so time and sleep count add up over
// several runs in one test. Count checks must follow the run they belong to; a new test starts
// again from zero.
class Llm : public testing::RootTest {
protected:
    // nullopt means that no token is stored, while "" means that an empty one is. The code under
    // test treats the two differently.
    ServiceContext ctx(std::optional<std::string> token = testing::kToken) {
        ServiceContext c = context(std::move(token));
        clock_.install(c);
        return c;
    }
    // Runs with the creating reply `created` and the poll replies `polls`; returns the result
    // JSON or "ERROR: <text>".
    std::string run(FakeReply created, std::vector<FakeReply> polls, std::optional<std::string> model = std::nullopt) {
        // The reset drops scripts and recorded requests of the run before, so request counts and
        // indexes read afterwards belong to this run alone.
        fake_.reset();
        fake_.script("POST", "/v1/models/*", {std::move(created)});
        fake_.script("GET", "/v1/predictions/*", std::move(polls));
        try {
            return to_json(run_replicate_llm(ctx(), "Be brief.", "Summarise the hearing.", model));
        } catch (const Error& e) {
            return std::string("ERROR: ") + e.what();
        }
    }
    // The request id header is on the create reply only. Finding "req-create" in the result
    // therefore shows which reply the id was taken from.
    static FakeReply created() {
        return FakeReply{201, R"({"id":"llm1","status":"starting"})", {{"x-request-id", "req-create"}}, {}, {}};
    }
    static FakeReply poll(const std::string& body) { return FakeReply::json(200, body); }
    FakeClock clock_;
};

TEST_F(Llm, OutputIsJoinedIntoOneText) {
    struct Case {
        std::string output;
        std::string text;  // or the error
    };
    // Strings in a list are joined and other entries skipped: ["a", 1, null, "b", "c"] gives
    // "abc". A list without strings is a success with empty text, whereas null, an object or a
    // number is an error.
    const Case cases[] = {
        {R"("abc")", "abc"},
        {R"(["a", 1, null, "b", "c"])", "abc"},
        {R"([])", ""},
        {R"([1, {}])", ""},
        {R"(null)", "ERROR: Unexpected output format from LLM"},
        {R"({})", "ERROR: Unexpected output format from LLM"},
        {R"(7)", "ERROR: Unexpected output format from LLM"},
    };
    for (const auto& c : cases) {
        const std::string out = run(created(), {poll(R"({"status":"succeeded","output":)" + c.output + "}")});
        if (c.text.starts_with("ERROR: ")) {
            EXPECT_EQ(out, c.text) << c.output;
        } else {
            EXPECT_EQ(nlohmann::json::parse(out)["text"], c.text) << c.output;
        }
    }
    EXPECT_EQ(run(created(), {poll(R"({"status":"succeeded"})")}), "ERROR: Unexpected output format from LLM");
}

TEST_F(Llm, StatusesAndFailures) {
    struct Case {
        FakeReply created;
        std::vector<FakeReply> polls;
        std::string error;  // "" for success
    };
    // An error field that is not a string is reported as "Unknown error", just like a missing one.
    // The ERROR_PREFIX rows fix only the start of the text, because the parser's own message
    // follows it.
    const Case cases[] = {
        {created(), {poll(R"({"status":"failed"})")}, "LLM prediction failed: Unknown error"},
        {created(), {poll(R"({"status":"failed","error":{"x":1}})")}, "LLM prediction failed: Unknown error"},
        {created(), {poll(R"({"status":"canceled","error":"x"})")}, "LLM prediction canceled: x"},
        // A missing status and error statuses keep the loop going.
        {created(),
         {poll(R"({"output":"no status yet"})"), FakeReply::json(503, "busy"), poll(R"({"status":"processing"})"),
          poll(R"({"status":"succeeded","output":"ok"})")},
         ""},
        {created(), {poll("not json")}, "ERROR_PREFIX Poll JSON error: "},
        {FakeReply::json(201, R"({"status":"starting"})"), {}, "No prediction id in response"},
        {FakeReply::json(201, R"({"id":5})"), {}, "No prediction id in response"},
        {FakeReply::json(201, "<html>"), {}, "ERROR_PREFIX Invalid JSON from create: "},
        {FakeReply::json(401, "bad"), {}, "Replicate API error (401 Unauthorized): bad"},
        {FakeReply::raw_http(500, "", "x", 20), {}, "Replicate API error (500 Internal Server Error): "},
    };
    for (const auto& c : cases) {
        // Rows that fail at creation have no polls. They get "{}" as a stand-by reply, which has
        // no status and so could not end the loop with the expected text if it were fetched.
        std::vector<FakeReply> polls = c.polls.empty() ? std::vector<FakeReply>{poll("{}")} : c.polls;
        const std::string out = run(c.created, polls);
        if (c.error.empty()) {
            EXPECT_EQ(nlohmann::json::parse(out)["text"], "ok");
        } else if (c.error.starts_with("ERROR_PREFIX ")) {
            // 13 is the length of the marker "ERROR_PREFIX " with its space, so what remains is
            // the message start.
            EXPECT_TRUE(out.starts_with("ERROR: " + c.error.substr(13))) << out;
        } else {
            EXPECT_EQ(out, "ERROR: " + c.error);
        }
    }

    ServiceContext dead = ctx();
    dead.base_url = [] { return std::string("http://127.0.0.1:1"); };
    try {
        run_replicate_llm(dead, "s", "u", std::nullopt);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "HTTP error creating prediction: network error: connection refused (ECONNREFUSED)");
    }
    // The poll's own transport failure.
    fake_.reset();
    fake_.script("POST", "/v1/models/*", {created()});
    // This reply closes the connection without sending anything. Creation has succeeded by then,
    // so the message must have the poll's prefix rather than the one for creating.
    fake_.script("GET", "/v1/predictions/*", {FakeReply{0, "", {}, {}, std::string()}});
    try {
        run_replicate_llm(ctx(), "s", "u", std::nullopt);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Poll HTTP error: network error: connection closed without a reply (ECONNRESET)");
    }
}

TEST_F(Llm, AServiceThatNeverAnswersTimesOutAfterFiveMinutesOfItsClock) {
    // The single 503 reply repeats for every poll, and an error status does not end the loop, so
    // only the time limit can.
    const std::string out = run(created(), {FakeReply::json(503, "Service Unavailable")});
    EXPECT_EQ(out, "ERROR: LLM prediction timed out after 5 minutes");
    // One poll a second of the injected clock from creation (no real waiting); the limit is
    // tested before each wait.
    EXPECT_EQ(*clock_.sleeps, 301);
    EXPECT_EQ(fake_.request_count(), 302u);
}

TEST_F(Llm, ModelPathBodyAndResult) {
    const std::string out = run(created(),
                                {poll(R"({"status":"processing"})"),
                                 poll(R"({"id":"llm1","status":"succeeded","output":["Hel","lo"],"metrics":null,)"
                                      R"("usage":{"input_tokens":3},"created_at":"c","started_at":"s",)"
                                      R"("completed_at":"d","error":null})")});
    // Compared as text, so key order counts. Null metrics and a null error stay in the result as
    // null, and requestId comes from the create reply, since the polls carry no such header.
    EXPECT_EQ(out,
              R"({"text":"Hello","predictionId":"llm1","metrics":null,"usage":{"input_tokens":3},)"
              R"("predictionStatus":"succeeded","predictionCreatedAt":"c","predictionStartedAt":"s",)"
              R"("predictionCompletedAt":"d","predictionError":null,"requestId":"req-create",)"
              R"("model":"meta/meta-llama-3-70b-instruct"})");
    const auto reqs = fake_.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].path, "/v1/models/meta/meta-llama-3-70b-instruct/predictions");
    // The user text becomes "prompt" and the first argument "system_prompt". The keys are in
    // alphabetical order.
    EXPECT_EQ(reqs[0].body,
              R"({"input":{"max_tokens":16384,"prompt":"Summarise the hearing.","system_prompt":"Be brief.",)"
              R"("temperature":0.1,"top_p":0.9}})");
    EXPECT_EQ(reqs[0].header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[1].path, "/v1/predictions/llm1");
    EXPECT_FALSE(reqs[1].header("Content-Type").has_value());
    // Two polls took two waits, so a wait also precedes the first poll. This must be read before
    // the next run adds to the count.
    EXPECT_EQ(*clock_.sleeps, 2);

    // A given model is used; one that would leave the models path is refused before sending.
    EXPECT_EQ(nlohmann::json::parse(run(created(), {poll(R"({"status":"succeeded","output":""})")},
                                        "owner.x/name_2-b"))["model"],
              "owner.x/name_2-b");
    EXPECT_EQ(fake_.requests()[0].path, "/v1/models/owner.x/name_2-b/predictions");
    // A model needs exactly two parts around one slash. Neither part may start with a dot, and "?"
    // and "%" are refused, though dots, dashes and underscores inside a name pass, as
    // "owner.x/name_2-b" shows.
    for (const char* bad : {"a/b/../c", "", "a", "../b", "a/.b", "a/b?x", "a/b%2F"}) {
        EXPECT_EQ(run(created(), {poll("{}")}, std::string(bad)), std::string("ERROR: Invalid model: ") + bad);
        EXPECT_EQ(fake_.request_count(), 0u) << bad;
    }
}

TEST_F(Llm, TokenChecksComeFirst) {
    try {
        // The model is invalid too, so the expected text shows that the token is checked before
        // the model.
        run_replicate_llm(ctx(std::nullopt), "s", "u", std::string("a/b/../c"));
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Replicate token not configured. Add one in Settings \xE2\x86\x92 API Tokens.");
    }
    // An empty stored token is sent as it is.
    EXPECT_EQ(nlohmann::json::parse(run(created(), {poll(R"({"status":"succeeded","output":"x"})")}))["text"], "x");
    // The steps of run() are repeated by hand, because run() uses the default token and this case
    // needs an empty one.
    fake_.reset();
    fake_.script("GET", "/v1/predictions/*", {poll(R"({"status":"succeeded","output":"x"})")});
    fake_.script("POST", "/v1/models/*", {created()});
    run_replicate_llm(ctx(""), "s", "u", std::nullopt);
    // "Token " on the wire; HTTP trims the trailing space when the header is read.
    EXPECT_EQ(fake_.requests()[0].header("Authorization"), "Token");
    EXPECT_EQ(fake_.requests()[1].header("Authorization"), "Token");
}

}  // namespace
}  // namespace qeb::ai
