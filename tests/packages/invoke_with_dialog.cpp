// packages-invoke: runs one command like qeb-invoke, with a scripted save dialog in place of the
// window's, so that commands asking for a path can be driven end to end.
//
//   packages-invoke <command> '<json args>' (--save-as <path> | --cancel)
//
// Prints the reply (exit 0) or "ERROR: <text>" (exit 1) on standard output, and each dialog
// request on standard error as one JSON line {"suggested":...,"filters":[...],"start":...}.

#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.hpp"
#include "jobs/event_sink.hpp"
#include "core/dialogs.hpp"

namespace {

class NoEvents : public qeb::jobs::EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

class ScriptedDialogs : public qeb::DialogService {
public:
    explicit ScriptedDialogs(std::optional<std::string> answer) : answer_(std::move(answer)) {}
    std::optional<std::string> save_file(const qeb::SaveDialogOptions& o) override {
        nlohmann::json filters = nlohmann::json::array();
        for (const auto& f : o.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
        nlohmann::json line = {{"suggested", o.suggested_name},
                               {"filters", filters},
                               {"title", o.title},
                               {"start", o.start_folder ? nlohmann::json(*o.start_folder) : nlohmann::json()}};
        std::fprintf(stderr, "%s\n", line.dump().c_str());
        return answer_;
    }
    std::optional<std::string> pick_folder(const qeb::FolderDialogOptions&) override { return std::nullopt; }
    std::vector<std::string> pick_files(const qeb::OpenFilesDialogOptions&) override { return {}; }

private:
    std::optional<std::string> answer_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) return 2;
    const std::string command = argv[1];
    std::string args = argv[2];
    std::optional<std::string> answer;
    if (std::string_view(argv[3]) == "--save-as" && argc == 5) answer = argv[4];
    else if (std::string_view(argv[3]) != "--cancel") return 2;

    ScriptedDialogs dialogs(answer);
    qeb::app::AppState st(std::make_shared<NoEvents>());
    st.ctx.provide<qeb::DialogService>(&dialogs);
    const qeb::bridge::Outcome out = st.dispatcher.invoke_blocking(command, std::move(args));
    if (out.ok) {
        std::printf("%s\n", out.text.c_str());
    } else {
        std::printf("ERROR: %s\n", out.text.c_str());
    }
    std::fflush(stdout);
    st.jobs.wait_idle();
    return out.ok ? 0 : 1;
}
