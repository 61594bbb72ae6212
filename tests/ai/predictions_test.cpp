// Speech predictions against the fake service: tokens, the exact request, status and decoding.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/predictions.hpp"
#include "ai_test_support.hpp"

namespace qeb::ai {
namespace {

using fake_ai::FakeReply;
using testing::kHfToken;
using testing::kToken;

class Predictions : public testing::RootTest {
protected:
    // Empty tokens, the default, ask for the stored ones. The webhook is left unset, which is not
    // the same as an empty one.
    CreatePredictionArgs args(std::string api = "", std::string hf = "") {
        CreatePredictionArgs a;
        a.audio_url = "https://files.example/f1";
        a.model_version = "owner/whisperx:abc123";
        a.api_token = std::move(api);
        a.hf_token = std::move(hf);
        return a;
    }
    // Turns a call into text so that success and failure can be compared in one table. Only Error
    // is caught; any other exception ends the test, so an unexpected kind cannot pass as an
    // expected text.
    std::string failure(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const Error& e) {
            return e.what();
        }
        return "(no failure)";
    }
};

TEST_F(Predictions, TokenResolution) {
    struct Case {
        std::string api_arg, hf_arg;
        std::optional<std::string> stored, stored_hf;
        std::optional<std::string> auth;  // header sent; none: nothing is sent
        std::string hf_sent;
    };
    // A non-empty argument wins over the stored token, and the two tokens are resolved separately.
    // No stored token and an empty stored one differ: the first is refused, the second is sent. A
    // missing second token does not stop the request; it is sent as "".
    const Case cases[] = {
        {"", "", std::nullopt, std::nullopt, std::nullopt, ""},
        // Sent as "Token " (HTTP trims the trailing space when the header is read).
        {"", "", "", std::nullopt, "Token", ""},
        {"", "", "stored", "hf-stored", "Token stored", "hf-stored"},
        {"arg", "hf-arg", std::nullopt, std::nullopt, "Token arg", "hf-arg"},
        {"arg", "", "stored", std::nullopt, "Token arg", ""},
        {"", "", "stored", "", "Token stored", ""},
    };
    for (const auto& c : cases) {
        fake_.reset();
        const std::string err = failure([&] {
            create_replicate_prediction(context(c.stored, c.stored_hf), args(c.api_arg, c.hf_arg));
        });
        if (!c.auth) {
            EXPECT_EQ(err, "Replicate token not configured");
            EXPECT_EQ(fake_.request_count(), 0u);
            continue;
        }
        EXPECT_EQ(err, "(no failure)");
        // An ASSERT, because the next line takes the first recorded request.
        ASSERT_EQ(fake_.request_count(), 1u);
        const auto req = fake_.requests()[0];
        EXPECT_EQ(req.header("Authorization"), *c.auth);
        // The second token travels in the body's input, not in a header, and is sent even when
        // empty.
        EXPECT_EQ(nlohmann::json::parse(req.body)["input"]["huggingface_access_token"], c.hf_sent);
    }

    // The settings are read even when both tokens are arguments; their failure is the call's.
    ServiceContext broken = context();
    // The return type must be spelled out: a lambda that only throws would otherwise return void
    // and not fit the settings function.
    broken.settings = []() -> ServiceTokens { throw Error("unable to open database file: /x/qeb.db"); };
    EXPECT_EQ(failure([&] { create_replicate_prediction(broken, args("a", "b")); }),
              "unable to open database file: /x/qeb.db");
    EXPECT_EQ(failure([&] { get_replicate_prediction(broken, "p1"); }), "unable to open database file: /x/qeb.db");
    EXPECT_EQ(failure([&] { get_replicate_prediction(context(std::nullopt), "p1"); }),
              "Replicate token not configured");
}

TEST_F(Predictions, RequestBodyIsExact) {
    // The keys are in alphabetical order and the whole body is compared as text, so a new field or
    // a changed default has to be entered here too.
    const std::string input =
        R"({"align_output":true,"audio_file":"https://files.example/f1","batch_size":2,"debug":false,)"
        R"("diarization":true,"huggingface_access_token":"hf","initial_prompt":"","language":"en",)"
        R"("language_detection_max_tries":5,"language_detection_min_prob":0,"temperature":0,)"
        R"("vad_offset":0.363,"vad_onset":0.5})";
    struct Case {
        std::optional<std::string> webhook;
        std::string expected;
    };
    // An unset webhook leaves out both webhook fields. An empty one counts as given: it is sent as
    // "" together with the events filter.
    const Case cases[] = {
        {std::nullopt, R"({"input":)" + input + R"(,"version":"owner/whisperx:abc123"})"},
        {"", R"({"input":)" + input + R"(,"version":"owner/whisperx:abc123","webhook":"","webhook_events_filter":["completed"]})"},
        {"https://hook/x", R"({"input":)" + input +
                               R"(,"version":"owner/whisperx:abc123","webhook":"https://hook/x","webhook_events_filter":["completed"]})"},
    };
    for (const auto& c : cases) {
        fake_.reset();
        CreatePredictionArgs a = args("", "hf");
        a.webhook_url = c.webhook;
        create_replicate_prediction(context(), a);
        ASSERT_EQ(fake_.request_count(), 1u);
        const auto req = fake_.requests()[0];
        EXPECT_EQ(req.method, "POST");
        EXPECT_EQ(req.path, "/v1/predictions");
        EXPECT_EQ(req.header("Content-Type"), "application/json");
        EXPECT_EQ(req.body, c.expected);
    }
}

TEST_F(Predictions, FailedRequestsAndUndecodableReplies) {
    // Announces 50 bytes but delivers four, so reading the body fails. The error then has the
    // status and an empty text after the dash, not the part that arrived.
    const FakeReply cut = FakeReply::raw_http(500, "", "half", 50);
    struct Case {
        FakeReply reply;
        std::string create_error;  // exact, or a prefix when it ends in "…"
        std::string get_error;
    };
    // Invalid UTF-8 is repaired before quoting: the lone byte C3 becomes the replacement
    // character, bytes EF BF BD. In the nesting row 32 characters precede the first bracket, which
    // is level 2, so level 128 is bracket 127 at column 32 + 127 = 159. The repeated key is
    // reported at column 32, just past its closing quote.
    const Case cases[] = {
        {FakeReply::json(401, "bad"), "Replicate API error: 401 Unauthorized - bad",
         "Prediction fetch failed: 401 Unauthorized - bad"},
        {cut, "Replicate API error: 500 Internal Server Error - ",
         "Prediction fetch failed: 500 Internal Server Error - "},
        {FakeReply::json(503, "caf\xC3"), "Replicate API error: 503 Service Unavailable - caf\xEF\xBF\xBD",
         "Prediction fetch failed: 503 Service Unavailable - caf\xEF\xBF\xBD"},
        {FakeReply::json(200, R"({"id":"p"})"), "Invalid JSON: missing field `status`",
         "Invalid JSON: missing field `status`"},
        {FakeReply::json(200, R"({"id":"p","status":"x","error":{"m":1}})"),
         "Invalid JSON: invalid type: map, expected a string", "Invalid JSON: invalid type: map, expected a string"},
        {FakeReply::json(200, R"({"id":"p","status":"x","created_at":5})"),
         "Invalid JSON: invalid type: integer `5`, expected a string",
         "Invalid JSON: invalid type: integer `5`, expected a string"},
        {FakeReply::json(200, R"(["p","x"])"), "Invalid JSON: invalid type: sequence, expected struct ReplicatePrediction",
         "Invalid JSON: invalid type: sequence, expected struct ReplicatePrediction"},
        {FakeReply::json(200, "<html>"), "Invalid JSON: …", "Invalid JSON: …"},
        // A large body comes back as its first characters only; one beyond the cap is not read.
        {FakeReply::json(500, std::string(1u << 20, 'x')),
         "Replicate API error: 500 Internal Server Error - " + std::string(220, 'x') + "\u2026",
         "Prediction fetch failed: 500 Internal Server Error - " + std::string(220, 'x') + "\u2026"},
        {FakeReply::json(200, std::string(http::kMaxReplyBytes + 1, ' ')),
         "Invalid JSON: error decoding response body: reply larger than 16777216 bytes",
         "Invalid JSON: error decoding response body: reply larger than 16777216 bytes"},
        // A reply nested beyond the readers' limit, or with a repeated key, is refused clearly.
        {FakeReply::json(200, R"({"id":"p","status":"x","output":)" + std::string(60'000, '[') +
                                  std::string(60'000, ']') + "}"),
         "Invalid JSON: nested too deeply (more than 127 levels) at line 1 column 159",
         "Invalid JSON: nested too deeply (more than 127 levels) at line 1 column 159"},
        {FakeReply::json(200, R"({"id":"p","status":"x","status":"y"})"),
         "Invalid JSON: duplicate field `status` at line 1 column 32",
         "Invalid JSON: duplicate field `status` at line 1 column 32"},
    };
    for (const auto& c : cases) {
        fake_.reset();
        // The same reply is scripted for both paths, so each row tests the create call and the
        // fetch call, which differ in their wording for error statuses.
        fake_.script("POST", "/v1/predictions", {c.reply});
        fake_.script("GET", "/v1/predictions/*", {c.reply});
        const std::string created = failure([&] { create_replicate_prediction(context(), args()); });
        const std::string got = failure([&] { get_replicate_prediction(context(), "p1"); });
        for (const auto& [actual, expected] : {std::pair{created, c.create_error}, std::pair{got, c.get_error}}) {
            // The ellipsis takes three bytes in UTF-8, hence the 3 cut off below. The rows with
            // the long body end in the same character, so they are also compared by prefix: the
            // first 220 characters must match and something must follow.
            if (expected.ends_with("…")) {
                EXPECT_TRUE(actual.starts_with(expected.substr(0, expected.size() - 3))) << actual;
                EXPECT_GT(actual.size(), expected.size() - 3) << actual;
            } else {
                EXPECT_EQ(actual, expected);
            }
            EXPECT_LT(actual.size(), 600u) << "an error text quotes a reply only in part";
        }
    }

    // No reply at all.
    ServiceContext dead = context();
    // Nothing is expected to listen on port 1 of the loopback address, so the connection is
    // refused at once.
    dead.base_url = [] { return std::string("http://127.0.0.1:1"); };
    EXPECT_EQ(failure([&] { create_replicate_prediction(dead, args()); }),
              "HTTP error: network error: connection refused (ECONNREFUSED)");
    EXPECT_EQ(failure([&] { get_replicate_prediction(dead, "p"); }),
              "HTTP error: network error: connection refused (ECONNREFUSED)");
    // A refused base-URL override is a request that could not be made.
    ServiceContext remote = context();
    // The address check throws when base_url is called, which happens inside the request. That is
    // why its text arrives behind the "HTTP error: " prefix.
    remote.base_url = [] { return http::checked_base_url("http://example.com", "QEB_AI_BASE_URL"); };
    EXPECT_TRUE(failure([&] { get_replicate_prediction(remote, "p"); }).starts_with("HTTP error: QEB_AI_BASE_URL must be"));
}

TEST_F(Predictions, AServiceEchoingTheCredentialsNeverPutsThemIntoAnError) {
    // A service (or proxy) that quotes the whole request back in its error replies.
    auto echo = [](const fake_ai::RecordedRequest& req) {
        // Headers first: an error text carries only the beginning of a body.
        std::string all;
        for (const auto& [name, value] : req.headers) all += name + ": " + value + "\n";
        return FakeReply::json(422, all + req.body);
    };
    fake_.handle("POST", "/v1/predictions", echo);
    fake_.handle("GET", "/v1/predictions/*", echo);
    // The second call passes its tokens as arguments, so redaction must know the tokens actually
    // used and not just the stored ones.
    const std::string errors[] = {
        failure([&] { create_replicate_prediction(context(), args()); }),
        failure([&] { create_replicate_prediction(context(), args("r8_ARGUMENT_TOKEN_1", "hf_ARGUMENT_TOKEN_2")); }),
        failure([&] { get_replicate_prediction(context(), "p1"); }),
    };
    // Three requests mean that each call reached the service and got the echo. A call refused
    // earlier would contain no token either and prove nothing.
    ASSERT_EQ(fake_.request_count(), 3u);
    for (const auto& e : errors) {
        EXPECT_TRUE(e.starts_with("Replicate API error: 422") || e.starts_with("Prediction fetch failed: 422")) << e;
        // Shows that the echoed header did get into the error text and was replaced there, so the
        // searches below are not passing on an empty quote.
        EXPECT_NE(e.find("Authorization: [redacted]"), std::string::npos) << e;
        for (const std::string& secret : {kToken, kHfToken, std::string("r8_ARGUMENT_TOKEN_1"), std::string("hf_ARGUMENT_TOKEN_2")})
            EXPECT_EQ(e.find(secret), std::string::npos) << e;
    }
}

TEST_F(Predictions, TokensThatCannotBeHeaderValuesAreRefusedWithoutEcho) {
    // Put into a header unchecked, the CR/LF would end the Authorization line and start a second
    // header.
    const std::string bad = "r8_secret\r\nX-Evil: 1";
    const std::string a = failure([&] { create_replicate_prediction(context(bad), args()); });
    const std::string b = failure([&] { get_replicate_prediction(context(bad), "p"); });
    // The stored token is valid here and the argument is the bad one, so values from both sources
    // go through the same check.
    const std::string c = failure([&] { create_replicate_prediction(context(), args("r8_secret\n")); });
    for (const auto& text : {a, b, c}) {
        EXPECT_EQ(text, "HTTP error: invalid value for header Authorization (control or non-ASCII bytes)");
        EXPECT_EQ(text.find("r8_secret"), std::string::npos);
    }
    // The refusal comes before sending: none of the three calls made a request.
    EXPECT_EQ(fake_.request_count(), 0u);
}

TEST_F(Predictions, RepliesAreDecodedIntoTheRecord) {
    struct Case {
        FakeReply reply;
        std::string expected;
    };
    // Snake-case names from the service become camel-case ones, and fields outside the record,
    // such as input, are dropped. The tab in the first request id is written as an escape in the
    // JSON. The byte 80 in the second one is not ASCII, so that id becomes null, as do fields the
    // reply lacks.
    const Case cases[] = {
        {FakeReply{201,
                   R"({"id":"p1","status":"succeeded","output":{"segments":[]},"error":null,"metrics":{"predict_time":1.5},)"
                   R"("usage":null,"created_at":"c","started_at":"s","completed_at":"d","input":{"huggingface_access_token":"x"}})",
                   {{"x-request-id", "req\t1"}}, {}, {}},
         R"({"id":"p1","status":"succeeded","output":{"segments":[]},"error":null,"metrics":{"predict_time":1.5},)"
         R"("usage":null,"createdAt":"c","startedAt":"s","completedAt":"d","requestId":"req\t1"})"},
        {FakeReply::raw_http(200, "x-request-id: r\x80q\r\n", R"({"id":"p2","status":"failed","x":1})"),
         R"({"id":"p2","status":"failed","output":null,"error":null,"metrics":null,"usage":null,)"
         R"("createdAt":null,"startedAt":null,"completedAt":null,"requestId":null})"},
    };
    for (const auto& c : cases) {
        fake_.reset();
        // The id is sent encoded: the server decodes it back whole, with no query cut off at
        // "?" and nothing lost at "#". (The dots case lives in the encoding table of http_test:
        // the fake's HTTP library itself refuses a path that decodes to hold "/../".)
        fake_.script("GET", "/v1/predictions/*", {c.reply});
        // The id holds a slash, a question mark, a hash and a space, each with a meaning of its
        // own in a URL. Path and query are checked below to show that the id arrived as one piece.
        EXPECT_EQ(to_json(get_replicate_prediction(context(), "p/q?r#s t")), c.expected);
        ASSERT_EQ(fake_.request_count(), 1u);
        const auto req = fake_.requests()[0];
        EXPECT_EQ(req.path, "/v1/predictions/p/q?r#s t");
        EXPECT_EQ(req.query, "");
        EXPECT_EQ(req.body, "");
        EXPECT_FALSE(req.header("Content-Type").has_value());
    }
}

TEST_F(Predictions, FollowsASimulatedPredictionToItsDiarisedWords) {
    fake_.expect_token(kToken);
    const ReplicatePrediction created = create_replicate_prediction(context(), args());
    EXPECT_EQ(created.status, "starting");
    EXPECT_TRUE(created.request_id.has_value());
    // The fake advances with each fetch, not with time: the first gives "processing" and the
    // second "succeeded". An extra fetch in between would upset the statuses expected here.
    ReplicatePrediction p = get_replicate_prediction(context(), created.id);
    EXPECT_EQ(p.status, "processing");
    p = get_replicate_prediction(context(), created.id);
    EXPECT_EQ(p.status, "succeeded");
    // The record keeps the output as JSON text, so it has to be parsed before its segments can be
    // read.
    const auto output = nlohmann::json::parse(p.output);
    // At least five segments are required before the first is indexed; the exact number is left to
    // the fake.
    ASSERT_GE(output["segments"].size(), 5u);
    EXPECT_EQ(output["segments"][0]["speaker"], "SPEAKER_00");
    EXPECT_EQ(output["segments"][0]["words"][0]["word"], "Good");
    // The service echoes the input, tokens included; the record never carries it.
    EXPECT_EQ(to_json(p).find(kHfToken), std::string::npos);
    EXPECT_EQ(to_json(p).find(kToken), std::string::npos);
}

}  // namespace
}  // namespace qeb::ai
