// qeb-invoke: runs one command through the real command table without a window, for tests and
// benchmarks (not a feature of the program).
//
//   qeb-invoke <command> ['<json args>'] [--wait-jobs] [--test-commands]
//   qeb-invoke --serve [--test-commands]      (one request per line; see invoke_serve.hpp)
//
// Prints the JSON reply on standard output (exit 0) or "ERROR: <text>" (exit 1). Every event
// ("qeb:job:progress") is printed on standard error as one line {"event":...,"payload":...}.
// --wait-jobs: after the reply, wait until every queued job has ended.
// --test-commands: also offer the automation-mode test command `qeb_test_enqueue_job`.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"
#include "app/invoke_serve.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "jobs/event_sink.hpp"

namespace {

class StderrEvents : public qeb::jobs::EventSink {
public:
    void emit(std::string_view event, std::string json_payload) override {
        std::string line = "{\"event\":";
        qeb::append_json_string(line, event);
        line += ",\"payload\":";
        line += json_payload;
        line += "}\n";
        std::lock_guard lock(mutex_);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }

private:
    std::mutex mutex_;
};

int usage() {
    std::fputs("usage: qeb-invoke <command> ['<json args>'] [--wait-jobs] [--test-commands]\n"
               "       qeb-invoke --serve [--test-commands]\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> positional;
    bool wait_jobs = false;
    bool test_commands = false;
    bool serve = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--wait-jobs") wait_jobs = true;
        else if (a == "--test-commands") test_commands = true;
        else if (a == "--serve") serve = true;
        else if (a.starts_with("--")) return usage();
        else positional.emplace_back(a);
    }
    if (serve) {
        if (!positional.empty() || wait_jobs) return usage();
        try {
            qeb::log::init_from_env();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ERROR: %s\n", e.what());
            return 1;
        }
        return qeb::app::serve(stdin, stdout, {.test_commands = test_commands});
    }
    if (positional.empty() || positional.size() > 2) return usage();
    const std::string& command = positional[0];
    std::string args = positional.size() == 2 ? positional[1] : "{}";

    try {
        qeb::log::init_from_env();
    } catch (const std::exception& e) {
        std::printf("ERROR: %s\n", e.what());
        return 1;
    }

    qeb::app::AppState st(std::make_shared<StderrEvents>(), {.test_commands = test_commands});

    // Any command, waited for here (synchronous ones run on the dispatcher's serial worker).
    const qeb::bridge::Outcome out = st.dispatcher.invoke_blocking(command, std::move(args));
    // The call's worker may still log after handing its reply on (its timing line, with the
    // debug detail on): let it end first, so the reply stays the last line printed.
    st.dispatcher.wait_async_idle();
    int code = 0;
    if (out.ok) {
        std::fwrite(out.text.data(), 1, out.text.size(), stdout);
        std::fputc('\n', stdout);
    } else {
        const std::string line = "ERROR: " + out.text + "\n";
        std::fwrite(line.data(), 1, line.size(), stdout);
        code = 1;
    }
    std::fflush(stdout);

    if (wait_jobs) st.jobs.wait_idle();
    if (!st.jobs.wait_idle_for(0)) {
        // Jobs still running and not waited for: leave without tearing down what they use.
        std::fflush(stdout);
        std::fflush(stderr);
        std::_Exit(code);
    }
    return code;
}
