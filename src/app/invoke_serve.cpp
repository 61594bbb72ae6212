/*
 * Runs a request loop over a pair of C streams: each line read is parsed, checked and handed to
 * the dispatcher of an AppState built for the run. Replies come back through a callback and events
 * through LineEvents, and both end in the same LineWriter, the only code here that touches the
 * output. A malformed request gets a failure line and the loop goes on. The end of input ends the
 * loop, after which pending work is drained.
 */
#include "app/invoke_serve.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "core/json.hpp"
#include "jobs/event_sink.hpp"

namespace qeb::app {
namespace {

// Every line of output goes through one lock, so replies and events never interleave.
class LineWriter {
public:
    explicit LineWriter(std::FILE* out) : out_(out) {}

    // The newline is added before the lock is taken, so the lock covers only the output. Flushing
    // after each line lets a reader on a pipe see a reply at once instead of when the buffer
    // fills.
    void write(std::string line) {
        line += '\n';
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), out_);
        std::fflush(out_);
    }

private:
    std::FILE* out_;
    std::mutex mutex_;
};

class LineEvents : public jobs::EventSink {
public:
    explicit LineEvents(std::shared_ptr<LineWriter> writer) : writer_(std::move(writer)) {}

    // The event name is escaped here, but the payload is spliced in as it stands, so it must
    // already be JSON text.
    void emit(std::string_view event, std::string json_payload) override {
        std::string line = "{\"event\":";
        append_json_string(line, event);
        line += ",\"payload\":";
        line += json_payload;
        line += '}';
        writer_->write(std::move(line));
    }

private:
    std::shared_ptr<LineWriter> writer_;
};

// `id_json` must be serialised JSON, while `error` is plain text and is escaped here. An id of 7
// gives {"id":7,"ok":false,"error":"..."}.
std::string failure_line(const std::string& id_json, std::string_view error) {
    std::string line = "{\"id\":" + id_json + ",\"ok\":false,\"error\":";
    append_json_string(line, error);
    line += '}';
    return line;
}

// False means the end of input with nothing read; an empty line is still true. The input "a\n\nb"
// gives "a", "", "b" and then false, so a last line without a newline is not lost.
bool read_line(std::FILE* in, std::string& line) {
    line.clear();
    // Kept as int: as a char, the byte 0xFF could not be told from EOF.
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '\n') return true;
        line.push_back(static_cast<char>(c));
    }
    return !line.empty();
}

}  // namespace

int serve(std::FILE* in, std::FILE* out, ServeOptions options) {
    auto writer = std::make_shared<LineWriter>(out);
    AppState st(std::make_shared<LineEvents>(writer), {.test_commands = options.test_commands});

    std::string line;
    while (read_line(in, line)) {
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        // Stays null in the failure lines written before the request's own id is known.
        std::string id_json = "null";
        nlohmann::json request;
        try {
            // The bounded reader: a line nested ever deeper must not exhaust the stack.
            request = parse_json(line);
        } catch (const std::exception&) {
            // The request text itself is never echoed: it may carry a token.
            writer->write(failure_line(id_json, "invalid request: not a JSON object"));
            continue;
        }
        if (!request.is_object()) {
            writer->write(failure_line(id_json, "invalid request: not a JSON object"));
            continue;
        }
        // Dumped back to JSON, so a number, a string or an object returns to the caller as the
        // type it sent.
        if (auto it = request.find("id"); it != request.end()) id_json = it->dump();
        auto command = request.find("command");
        if (command == request.end() || !command->is_string()) {
            writer->write(failure_line(id_json, "invalid request: missing `command`"));
            continue;
        }
        std::string args = "{}";
        if (auto it = request.find("args"); it != request.end() && !it->is_null()) args = it->dump();

        // The callback may run on a worker after this loop has moved on, so it holds its own copy
        // of the id and a share of the writer.
        st.dispatcher.dispatch(command->get<std::string>(), std::move(args),
                               [writer, id_json](bool ok, std::string text) {
                                   if (!ok) {
                                       writer->write(failure_line(id_json, text));
                                       return;
                                   }
                                   std::string reply = "{\"id\":" + id_json + ",\"ok\":true,\"value\":";
                                   // A command that replies with no text must still give valid
                                   // JSON, hence null; other text is inserted unescaped as the
                                   // value.
                                   reply += text.empty() ? "null" : text;
                                   reply += '}';
                                   writer->write(std::move(reply));
                               });
    }
    // Commands first, then jobs: a command still running may queue another job, which a wait in
    // the other order could miss.
    st.dispatcher.wait_async_idle();
    st.jobs.wait_idle();
    return 0;
}

}  // namespace qeb::app
