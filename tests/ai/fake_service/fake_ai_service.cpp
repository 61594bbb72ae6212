/*
 * Runs an HTTP server inside the test process that imitates a prediction service: it takes
 * uploads, creates predictions and reports on them when polled. Each request enters through
 * Impl::answer, which splits multipart bodies, and goes on to respond, which records it and
 * chooses a scripted reply, a handler or the built-in simulation. Predictions advance by the
 * number of polls, not by time, so tests stay repeatable. One mutex in Impl guards the state
 * shared by the test's calls and the server's callback.
 */
#include "fake_service/fake_ai_service.hpp"

#include <libsoup/soup.h>

#include <cmath>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <variant>

namespace qeb::fake_ai {
namespace {

using json = nlohmann::json;

// Keeps three decimals, so times and scores print short in the JSON.
double round3(double v) { return std::round(v * 1000.0) / 1000.0; }

// The three times carry six, one and two fraction digits, so a client that parses them has to
// accept varying lengths.
const char* kCreatedAt = "2024-05-01T10:00:00.123456Z";
const char* kStartedAt = "2024-05-01T10:00:01.5Z";
const char* kCompletedAt = "2024-05-01T10:00:09.25Z";

// The parts of a multipart/form-data body; none for any other body.
std::vector<RecordedPart> multipart_parts(const RecordedRequest& req) {
    std::vector<RecordedPart> parts;
    // libsoup finds the part boundary in the Content-Type header, so the recorded headers are put
    // back into its own type first.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_REQUEST);
    for (const auto& [k, v] : req.headers) soup_message_headers_append(headers, k.c_str(), v.c_str());
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    // The returned type comes without its parameters, so a boundary does not disturb the
    // comparison. It is null when the header is missing.
    if (type != nullptr && g_ascii_strcasecmp(type, "multipart/form-data") == 0) {
        GBytes* bytes = g_bytes_new(req.body.data(), req.body.size());
        // Null when the body cannot be split, in which case the request is recorded without parts.
        if (SoupMultipart* mp = soup_multipart_new_from_message(headers, bytes)) {
            for (int i = 0; i < soup_multipart_get_length(mp); ++i) {
                SoupMessageHeaders* ph = nullptr;
                GBytes* pb = nullptr;
                // `ph` and `pb` stay owned by `mp`, so they are not released here, and their
                // contents are copied out before `mp` is freed.
                if (!soup_multipart_get_part(mp, i, &ph, &pb)) continue;
                RecordedPart part;
                char* disposition = nullptr;
                GHashTable* params = nullptr;
                // The two results are set only on success, hence released only in this branch,
                // after the name and file name have been copied.
                if (soup_message_headers_get_content_disposition(ph, &disposition, &params)) {
                    if (auto* n = static_cast<const char*>(g_hash_table_lookup(params, "name"))) part.name = n;
                    if (auto* f = static_cast<const char*>(g_hash_table_lookup(params, "filename"))) part.filename = f;
                    g_free(disposition);
                    g_hash_table_destroy(params);
                }
                if (const char* ct = soup_message_headers_get_content_type(ph, nullptr)) part.content_type = ct;
                gsize psize = 0;
                const auto* pdata = static_cast<const char*>(g_bytes_get_data(pb, &psize));
                // GLib may return null for empty data, and assign must not be given a null
                // pointer.
                part.data.assign(pdata != nullptr ? pdata : "", psize);
                parts.push_back(std::move(part));
            }
            soup_multipart_free(mp);
        }
        g_bytes_unref(bytes);
    }
    soup_message_headers_unref(headers);
    return parts;
}

}  // namespace

// Builds the complete response text by hand. A declared length of 100 with a 10-byte body imitates
// a connection cut off early. Each line in `header_lines` must end in "\r\n", because
// Content-Length is appended directly after it.
FakeReply FakeReply::raw_http(int status, std::string header_lines, std::string body,
                              std::optional<std::size_t> declared_length) {
    const char* phrase = soup_status_get_phrase(static_cast<guint>(status));
    std::string raw = "HTTP/1.1 " + std::to_string(status) + " " + (phrase ? phrase : "Unknown") + "\r\n" +
                      header_lines + "Content-Length: " + std::to_string(declared_length.value_or(body.size())) +
                      "\r\nConnection: close\r\n\r\n" + body;
    FakeReply r;
    r.raw = std::move(raw);
    return r;
}

// Spreads seven fixed speaker turns into words with computed times and scores. Nothing here is
// random, so each call returns the same list and tests can rely on exact values.
std::vector<FakeWord> sample_diarised_words() {
    // Judge opens, counsel answers, the witness is sworn and answers; times in seconds.
    struct Turn {
        const char* speaker;
        double start;
        const char* text;
    };
    const Turn turns[] = {
        {"SPEAKER_00", 0.52, "Good morning. We are on the record in the matter of the State against Morgan."},
        {"SPEAKER_01", 6.10, "Good morning, Your Honor. Daniel Price for the prosecution."},
        {"SPEAKER_00", 10.40, "Thank you. Please call your first witness."},
        {"SPEAKER_01", 13.05, "The State calls Officer Linda Reyes."},
        {"SPEAKER_02", 16.80, "I do."},
        {"SPEAKER_01", 18.20, "Officer, where were you on the night of March third?"},
        {"SPEAKER_02", 21.95, "I was on patrol near the corner of Fifth and Main, um, around eleven."},
    };
    std::vector<FakeWord> words;
    unsigned n = 0;
    for (const auto& t : turns) {
        // Each turn restarts the clock at its own start time, so lengthening one text does not
        // move the later turns.
        double at = t.start;
        std::string_view text = t.text;
        while (!text.empty()) {
            // The last word has no space after it: substr then takes the rest and `text` becomes
            // empty, which ends the loop. Words must be separated by single spaces, since an empty
            // word has no back().
            const auto space = text.find(' ');
            std::string w(text.substr(0, space));
            text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
            // Longer words take longer; a short pause follows punctuation.
            const double len = 0.12 + 0.055 * static_cast<double>(w.size());
            // The factor 37 shares no divisor with 100, so the scores take 100 different values
            // before repeating, from 0.62 to just under 0.99. The second word gets 0.62 + 0.37 *
            // 0.37, rounded to 0.757.
            const double score = 0.62 + 0.37 * static_cast<double>((n * 37) % 100) / 100.0;
            // Only the stored copies are rounded; `at` keeps full precision so errors do not add
            // up. "Good" has 4 letters and lasts 0.34 s, from 0.52 to 0.86, and the next word
            // starts 0.06 s later at 0.92.
            words.push_back(FakeWord{w, round3(at), round3(at + len), t.speaker, round3(score)});
            at += len + ((w.back() == '.' || w.back() == ',' || w.back() == '?') ? 0.35 : 0.06);
            ++n;
        }
    }
    return words;
}

// Cuts the word list into segments wherever the speaker changes. The sample's seven turns
// alternate speakers and so give seven segments; an empty list gives an empty array.
std::string whisperx_output_json(const std::vector<FakeWord>& words) {
    json segments = json::array();
    for (std::size_t i = 0; i < words.size();) {
        std::size_t j = i;
        json seg_words = json::array();
        std::string text;
        // Starts at `i` itself, so it takes at least one word. That keeps `words[j - 1]` valid
        // below and makes the outer loop advance.
        while (j < words.size() && words[j].speaker == words[i].speaker) {
            const FakeWord& w = words[j];
            seg_words.push_back(
                {{"word", w.word}, {"start", w.start}, {"end", w.end}, {"score", w.score}, {"speaker", w.speaker}});
            if (!text.empty()) text += ' ';
            text += w.word;
            ++j;
        }
        segments.push_back({{"start", words[i].start},
                            {"end", words[j - 1].end},
                            {"text", " " + text},
                            {"speaker", words[i].speaker},
                            {"words", std::move(seg_words)}});
        i = j;
    }
    return json{{"detected_language", "en"}, {"segments", std::move(segments)}}.dump();
}

struct FakeAiService::Impl {
    // What is remembered between creating a prediction and polling it. `input` holds the entire
    // request body, whose own "input" member is what gets echoed, and `llm` selects the shape of
    // the output.
    struct Prediction {
        bool llm = false;
        int polls = 0;
        json input;
        std::string model;
    };

    // Mutable, so that const readers such as requests() can lock it.
    mutable std::mutex mutex;
    // In order of arrival, including requests that are then refused.
    std::vector<RecordedRequest> recorded;
    test_support::ScriptedRoutes<RecordedRequest, FakeReply> routes{true};
    std::map<std::string, Prediction> predictions;
    std::optional<std::string> token;
    int polls_until_done = 2;
    std::vector<FakeWord> words = sample_diarised_words();
    std::vector<std::string> llm_output = {"The witness", " was on patrol", " near Fifth and Main."};
    std::vector<std::pair<std::string, std::string>> llm_answers;  // system-prompt needle, answer
    std::chrono::milliseconds delay{0};
    unsigned counter = 0;
    bool holding = false;
    // Last, so that it stops before the state its requests use goes.
    std::unique_ptr<test_support::FakeHttpServer> server;

    // The caller must hold the mutex. The defaults repeat the member initialisers above and have
    // to change with them. `counter` is left alone, so ids handed out after a reset do not collide
    // with earlier ones.
    void reset_locked() {
        recorded.clear();
        routes.clear();
        holding = false;
        predictions.clear();
        token.reset();
        polls_until_done = 2;
        words = sample_diarised_words();
        llm_output = {"The witness", " was on patrol", " near Fifth and Main."};
        llm_answers.clear();
        delay = std::chrono::milliseconds(0);
    }

    std::string url_base() const { return server->base_url(); }

    json llm_output_for(const json& body) const {
        // Null unless the body is an object with an object under "input"; contains() is simply
        // false for other JSON types.
        const json* input = body.contains("input") && body["input"].is_object() ? &body["input"] : nullptr;
        const std::string system_prompt =
            input && input->contains("system_prompt") && (*input)["system_prompt"].is_string()
                ? (*input)["system_prompt"].get<std::string>()
                : std::string();
        // Searched in the order the answers were added, so the first needle found in the system
        // prompt wins.
        for (const auto& [needle, text] : llm_answers)
            if (system_prompt.find(needle) != std::string::npos) return json::array({text});
        return llm_output;
    }

    // Builds the reply for one moment in a prediction's life. "starting" has no start time,
    // "processing" adds it, and "succeeded" adds the completion time, output and metrics.
    json prediction_json(const std::string& id, const Prediction& p, const std::string& status) const {
        json j = {{"id", id},
                  {"model", p.model},
                  {"version", p.llm ? json(nullptr) : p.input.value("version", json(nullptr))},
                  {"input", p.input.contains("input") ? p.input["input"] : json::object()},
                  {"logs", ""},
                  {"output", nullptr},
                  {"error", nullptr},
                  {"status", status},
                  {"source", "api"},
                  {"created_at", kCreatedAt},
                  {"urls",
                   {{"get", url_base() + "/v1/predictions/" + id},
                    {"cancel", url_base() + "/v1/predictions/" + id + "/cancel"},
                    {"web", "https://example.invalid/p/" + id}}}};
        if (status != "starting") j["started_at"] = kStartedAt;
        if (status == "succeeded") {
            j["completed_at"] = kCompletedAt;
            if (p.llm) {
                j["output"] = llm_output_for(p.input);
                j["metrics"] = {{"input_token_count", 120}, {"output_token_count", 14}, {"predict_time", 1.25}};
            } else {
                // Parsed back from text so that it nests as an object instead of a quoted string.
                // It is built per reply, so set_words also affects predictions created earlier.
                j["output"] = json::parse(whisperx_output_json(words));
                j["metrics"] = {{"predict_time", 7.75}, {"total_time", 9.125}};
            }
        }
        return j;
    }

    // The simulation, for requests no script or handler took. Called with the lock held.
    FakeReply simulate(const RecordedRequest& req) {
        FakeReply reply;
        reply.delay = delay;
        // The counter is shared by request ids and object ids: the first request gets "req-1" and,
        // once past the token check, "fake2abcdefghij". Polls use up numbers too, so ids have
        // gaps.
        reply.headers.emplace_back("x-request-id", "req-" + std::to_string(++counter));
        // Checked only after expect_token has set a value; the header must then equal "Token "
        // plus that value exactly.
        if (token) {
            const auto auth = req.header("Authorization");
            if (!auth || *auth != "Token " + *token) {
                reply.status = 401;
                reply.body = R"({"title":"Unauthenticated","detail":"You did not pass a valid authentication token","status":401})";
                return reply;
            }
        }
        const std::string& path = req.path;
        const std::string id = "fake" + std::to_string(++counter) + "abcdefghij";
        if (req.method == "POST" && path == "/v1/files") {
            // The upload must consist of exactly one form part, named "content"; other shapes get
            // a 400.
            if (req.parts.size() != 1 || req.parts[0].name != "content") {
                reply.status = 400;
                reply.body = R"({"detail":"expected one part named content"})";
                return reply;
            }
            const RecordedPart& part = req.parts[0];
            json j = {{"id", id},
                      {"name", part.filename.value_or("")},
                      {"content_type", part.content_type},
                      {"size", part.data.size()},
                      {"etag", "\"" + std::to_string(part.data.size()) + "\""},
                      {"checksums", {{"sha256", "0"}}},
                      {"metadata", json::object()},
                      {"created_at", kCreatedAt},
                      {"expires_at", "2024-05-02T10:00:00Z"},
                      {"urls", {{"get", url_base() + "/v1/files/" + id}}}};
            reply.status = 201;
            reply.body = j.dump();
            return reply;
        }
        const bool speech = req.method == "POST" && path == "/v1/predictions";
        const bool llm = req.method == "POST" && path.starts_with("/v1/models/") && path.ends_with("/predictions");
        if (speech || llm) {
            Prediction p;
            p.llm = llm;
            try {
                p.input = json::parse(req.body);
            } catch (const json::exception&) {
                reply.status = 400;
                reply.body = R"({"detail":"invalid JSON body"})";
                return reply;
            }
            // Removes the 11 characters of "/v1/models/" and the 12 of "/predictions":
            // "/v1/models/owner/name/predictions" is 33 long, which leaves the 10 of "owner/name".
            p.model = llm ? path.substr(11, path.size() - 11 - 12) : "fake/whisperx";
            // Must come before the next line, which moves `p` into the map and leaves nothing here
            // to describe.
            const json j = prediction_json(id, p, "starting");
            predictions[id] = std::move(p);
            reply.status = 201;
            reply.body = j.dump();
            return reply;
        }
        if (req.method == "GET" && path.starts_with("/v1/predictions/")) {
            // Skips the 16 characters of "/v1/predictions/"; the whole rest is looked up as the
            // id.
            const std::string pid = path.substr(16);
            auto it = predictions.find(pid);
            if (it == predictions.end()) {
                reply.status = 404;
                reply.body = R"({"detail":"Not found."})";
                return reply;
            }
            Prediction& p = it->second;
            ++p.polls;
            // The poll has already been counted, so with a limit of 2 the first GET says
            // "processing" and the second "succeeded". Later polls keep succeeding unless the
            // limit is raised.
            const std::string status = p.polls >= polls_until_done ? "succeeded" : "processing";
            reply.body = prediction_json(pid, p, status).dump();
            return reply;
        }
        reply.status = 404;
        reply.body = R"({"detail":"Not found."})";
        return reply;
    }

    // Scripts and handlers take precedence over the simulation. The handler is copied out and run
    // after the lock is released, so it may call this service's own methods; the mutex is not
    // recursive and would deadlock otherwise.
    FakeReply respond(const RecordedRequest& req) {
        std::function<FakeReply(const RecordedRequest&)> fn;
        {
            std::lock_guard lock(mutex);
            // Recorded before a reply is chosen, so request_count() rises even while the reply is
            // held back, which lets a test wait for requests to arrive.
            recorded.push_back(req);
            auto taken = routes.take(req);
            if (auto* reply = std::get_if<FakeReply>(&taken)) return std::move(*reply);
            if (auto* handler = std::get_if<std::function<FakeReply(const RecordedRequest&)>>(&taken)) fn = *handler;
            else return simulate(req);
        }
        return fn(req);
    }

    test_support::HttpReply answer(test_support::HttpRequest request) {
        RecordedRequest req;
        // Fills the inherited part of the record in one move; the multipart parts are then worked
        // out from it, outside the lock.
        static_cast<test_support::HttpRequest&>(req) = std::move(request);
        req.parts = multipart_parts(req);
        FakeReply r = respond(req);
        test_support::HttpReply out;
        out.status = r.status;
        out.body = std::move(r.body);
        out.headers = std::move(r.headers);
        out.delay = r.delay;
        out.raw = std::move(r.raw);
        // Taken only after respond has let go of the same mutex. Reading the flag this late means
        // that a handler calling hold() also holds its own reply.
        std::lock_guard lock(mutex);
        out.hold = holding;
        return out;
    }
};

FakeAiService::FakeAiService() : impl_(std::make_unique<Impl>()) {
    // The callback captures the heap object, not the service, and the server is started last, when
    // the state it uses is complete.
    Impl* impl = impl_.get();
    impl->server = std::make_unique<test_support::FakeHttpServer>(
        "fake-ai-service", [impl](test_support::HttpRequest req) { return impl->answer(std::move(req)); });
}

FakeAiService::~FakeAiService() {
    // Held replies are let go before the server is stopped, and the server stops while the rest of
    // Impl still exists for its callback.
    release();
    impl_->server.reset();
}

std::uint16_t FakeAiService::port() const { return impl_->server->port(); }
std::string FakeAiService::base_url() const { return impl_->url_base(); }

void FakeAiService::script(std::string method, std::string path, std::vector<FakeReply> replies) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.script(std::move(method), std::move(path), std::move(replies));
}

void FakeAiService::handle(std::string method, std::string path, std::function<FakeReply(const RecordedRequest&)> fn) {
    std::lock_guard lock(impl_->mutex);
    impl_->routes.handle(std::move(method), std::move(path), std::move(fn));
}

void FakeAiService::hold() {
    std::lock_guard lock(impl_->mutex);
    // Affects replies completed from now on; requests are still received and recorded.
    impl_->holding = true;
}

void FakeAiService::release() {
    {
        std::lock_guard lock(impl_->mutex);
        // Cleared before the held replies are freed, so requests answered from here on are not
        // held again. The lock ends with this block, leaving the mutex free for the server's
        // callback during release_held.
        impl_->holding = false;
    }
    impl_->server->release_held();
}

void FakeAiService::reset() {
    std::lock_guard lock(impl_->mutex);
    // Clears the holding flag for coming replies; those already held wait for release().
    impl_->reset_locked();
}

std::vector<RecordedRequest> FakeAiService::requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so a test can examine it while more requests come in.
    return impl_->recorded;
}

std::size_t FakeAiService::request_count() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->recorded.size();
}

void FakeAiService::expect_token(std::optional<std::string> token) {
    std::lock_guard lock(impl_->mutex);
    // nullopt switches the check off again.
    impl_->token = std::move(token);
}

void FakeAiService::set_polls_until_done(int n) {
    std::lock_guard lock(impl_->mutex);
    // Compared at each poll, so a change also reaches predictions already under way.
    impl_->polls_until_done = n;
}

void FakeAiService::set_words(std::vector<FakeWord> words) {
    std::lock_guard lock(impl_->mutex);
    impl_->words = std::move(words);
}

void FakeAiService::add_llm_answer(std::string needle, std::string text) {
    std::lock_guard lock(impl_->mutex);
    impl_->llm_answers.emplace_back(std::move(needle), std::move(text));
}

void FakeAiService::set_llm_output(std::vector<std::string> pieces) {
    std::lock_guard lock(impl_->mutex);
    // The pieces go out as a JSON array in this order, so each has to bring its own spaces.
    impl_->llm_output = std::move(pieces);
}

void FakeAiService::set_delay(std::chrono::milliseconds delay) {
    std::lock_guard lock(impl_->mutex);
    // Used by simulated replies; a scripted or handler reply carries its own delay.
    impl_->delay = delay;
}

}  // namespace qeb::fake_ai
