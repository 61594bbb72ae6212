#pragma once
// A stand-in for the outside AI service, for tests: an HTTP server (libsoup) on 127.0.0.1 on a
// free port, run on its own thread and started by the test itself. Point the client at it with
// QEB_AI_BASE_URL=<base_url()>.
//
// Without a script it behaves like the service for the paths the program uses:
//   POST /v1/files                              201, {"id", "urls": {"get", ...}, ...}
//   POST /v1/predictions                        201, a speech prediction "starting"
//   POST /v1/models/{owner}/{name}/predictions  201, a language-model prediction "starting"
//   GET  /v1/predictions/{id}                   "processing" for polls_until_done() - 1 polls,
//                                               then "succeeded" with the output (a diarised
//                                               word list, or the model's text in pieces)
// Replies echo the request's `input` (tokens included) the way the real service does, so a client
// that logged raw replies would be caught. Every reply carries an "x-request-id".
// With expect_token() set, a request whose Authorization is not "Token <that>" gets 401.
//
// Scripts override the simulation per method and path: each request takes the next scripted
// reply, and the last one repeats. Every request is recorded, scripted or not.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_http_server.hpp"

namespace qeb::fake_ai {

struct RecordedPart {
    std::string name;
    std::optional<std::string> filename;
    std::string content_type;
    std::string data;
};

// Method, path (percent-escapes decoded by the HTTP library), query, headers (header() finds the
// first of a name, ASCII case-insensitive) and body, with a multipart/form-data body split.
struct RecordedRequest : test_support::HttpRequest {
    std::vector<RecordedPart> parts;
};

struct FakeReply {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;  // added to the reply
    std::chrono::milliseconds delay{0};                        // answer only after this long
    // When set, these exact bytes are written to the connection instead of a reply, and the
    // connection is closed (a reply cut short, a header with raw bytes, ...).
    std::optional<std::string> raw;

    static FakeReply json(int status, std::string body) { return FakeReply{status, std::move(body), {}, {}, {}}; }
    // A raw HTTP/1.1 reply: status line, `header_lines` (each ending in CRLF, bytes as given),
    // a Content-Length of `declared_length` (default: the body's size), then the body.
    static FakeReply raw_http(int status, std::string header_lines, std::string body,
                              std::optional<std::size_t> declared_length = std::nullopt);
};

// One word of the diarised transcript that speech predictions return.
struct FakeWord {
    std::string word;
    double start;
    double end;
    std::string speaker;
    double score;
};

// An excerpt of a hearing with three speakers (judge, counsel, witness): about 60 words over
// about 30 s, with pauses after punctuation, turns that overlap slightly, and varied scores.
std::vector<FakeWord> sample_diarised_words();

// The speech model's output for these words: {"detected_language":"en","segments":[...]} with one
// segment per speaker run (start, end, text, speaker, words[{word,start,end,score,speaker}]).
std::string whisperx_output_json(const std::vector<FakeWord>& words);

class FakeAiService {
public:
    FakeAiService();
    ~FakeAiService();
    FakeAiService(const FakeAiService&) = delete;
    FakeAiService& operator=(const FakeAiService&) = delete;

    std::uint16_t port() const;
    std::string base_url() const;  // "http://127.0.0.1:<port>"

    // `path` (decoded) is matched exactly, or as a prefix when it ends in "*" ("/v1/predictions/*").
    void script(std::string method, std::string path, std::vector<FakeReply> replies);
    // A reply computed per request (runs on the server thread; keep it quick).
    void handle(std::string method, std::string path, std::function<FakeReply(const RecordedRequest&)> fn);
    // Forgets scripts, handlers, recorded requests and settings.
    void reset();

    std::vector<RecordedRequest> requests() const;
    std::size_t request_count() const;

    // Settings of the simulation.
    void expect_token(std::optional<std::string> token);
    void set_polls_until_done(int n);                 // default 2
    void set_words(std::vector<FakeWord> words);       // default sample_diarised_words()
    void set_llm_output(std::vector<std::string> pieces);  // default a short answer in pieces
    // A language-model request whose system prompt contains `needle` is answered with `text` (one
    // piece) instead of the default output; the first matching rule wins.
    void add_llm_answer(std::string needle, std::string text);
    void set_delay(std::chrono::milliseconds delay);   // every simulated reply waits this long
    // While holding, every request (scripted or not) is recorded and then left waiting for its
    // reply until release() answers them all; release() also ends holding.
    void hold();
    void release();

    struct Impl;  // private to fake_ai_service.cpp

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace qeb::fake_ai
