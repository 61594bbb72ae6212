#pragma once
// Shared by the end-to-end package tests: a project root with the transcripts table, generated
// audio, and the two command runners (qeb-invoke, and packages-invoke with a scripted dialog).

#include <nlohmann/json.hpp>

#include "packages/test_support.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"

namespace qeb::packages::testing {

class PackageRootTest : public ProjectRootTest {
protected:
    void SetUp() override {
        ProjectRootTest::SetUp();
        store::Connection c = store::open_db();
        store::ensure_transcripts_table(c);
    }

    // A WAV tone made by ffmpeg.
    static void make_wav(const std::filesystem::path& out, double seconds, int frequency, int channels = 1) {
        const ProcessResult r =
            run_process({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                         "sine=frequency=" + std::to_string(frequency) + ":sample_rate=16000:duration=" +
                             std::to_string(seconds),
                         "-ac", std::to_string(channels), out.string()});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    // qeb-invoke in `cwd` (the root by default): the reply text, or "ERROR: ..." as printed.
    std::string invoke(const std::string& command, const nlohmann::json& args,
                       const std::filesystem::path& cwd = {}) const {
        const ProcessResult r = run_process({QEB_INVOKE, command, args.dump()}, {}, cwd.empty() ? root_ : cwd);
        return trim_newline(r.out);
    }

    struct DialogRun {
        std::string reply;
        std::vector<nlohmann::json> dialogs;  // what each save dialog was asked to show
    };
    // packages-invoke: the dialog answers `answer`, or cancels when it is empty.
    DialogRun invoke_with_dialog(const std::string& command, const nlohmann::json& args,
                                 const std::string& answer) const {
        std::vector<std::string> argv = {QEB_PACKAGES_INVOKE, command, args.dump()};
        if (answer.empty()) argv.push_back("--cancel");
        else argv.insert(argv.end(), {"--save-as", answer});
        const ProcessResult r = run_process(argv, {}, root_);
        DialogRun out{trim_newline(r.out), {}};
        std::size_t start = 0;
        while (start < r.err.size()) {
            const std::size_t nl = r.err.find('\n', start);
            const std::string line = r.err.substr(start, nl - start);
            if (!line.empty() && line[0] == '{') out.dialogs.push_back(nlohmann::json::parse(line));
            if (nl == std::string::npos) break;
            start = nl + 1;
        }
        return out;
    }

    static std::string trim_newline(std::string s) {
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
};

// Every path under `dir` (recursively), for "nothing else was written" checks.
inline std::vector<std::string> tree(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (auto it = std::filesystem::recursive_directory_iterator(dir); it != std::filesystem::recursive_directory_iterator();
         ++it)
        out.push_back(it->path().lexically_relative(dir).string());
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qeb::packages::testing
