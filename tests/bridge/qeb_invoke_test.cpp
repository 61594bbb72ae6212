// The built qeb-invoke tool, run as a separate process the way later subsystems' tests use it.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using json = nlohmann::json;

// Quotes one argument for the shell that popen starts. Inside single quotes the shell expands
// nothing, so only a quote in the text needs care: it closes the string, adds an escaped quote and
// opens it again, which turns it's into 'it'\''s'. An empty argument becomes '' and still counts
// as one.
std::string quote(const std::string& s) {
    std::string out = "'";
    for (char c : s) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// The code stays -1 when the tool could not be started or did not exit normally, so no expected
// exit code can match by accident.
struct ToolRun {
    int code = -1;
    std::string out;
    std::vector<std::string> err_lines;
};

ToolRun invoke(const std::vector<std::string>& args) {
    // One file per process: CTest runs the cases of this program side by side.
    const std::string err_file = testing::TempDir() + "qeb_invoke_stderr_" + std::to_string(getpid()) + ".txt";
    // Unsetting QEB_DEBUG keeps a setting in the developer's own shell from reaching the tool and
    // changing what the cases compare.
    std::string cmd = "env -u QEB_DEBUG " + quote(QEB_INVOKE_PATH);
    for (const auto& a : args) cmd += " " + quote(a);
    cmd += " 2>" + quote(err_file);
    ToolRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    // Standard error goes to a file, so there is only one pipe to drain. It is read to its end
    // before pclose, because a tool blocked on a full pipe would never exit.
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    const int status = pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(err_file);
    for (std::string line; std::getline(err, line);) r.err_lines.push_back(line);
    std::remove(err_file.c_str());
    return r;
}

TEST(QebInvoke, RepliesAndErrors) {
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
    };
    // Exit code 0 comes with the reply on standard output, and 1 with an ERROR line, also on
    // standard output. Code 2 is for a wrong command line, such as no command or an unknown
    // option, and leaves standard output empty.
    const Case cases[] = {
        {{"get_adhoc_steps", R"({"transcriptId":"x"})"}, 1, "ERROR: Command get_adhoc_steps not found\n"},
        {{"jobs_status", R"({"transcriptId":"t"})"}, 0, "[]\n"},
        {{"jobs_cancel", R"({"jobId":"j"})"}, 1, "ERROR: job not found: j\n"},
        {{"get_transcript"}, 1,
         "ERROR: invalid args `id` for command `get_transcript`: command get_transcript missing required key id\n"},
        {{"segment_audio_file", R"({"filePath":"a","segmentSeconds":-5})"}, 1,
         "ERROR: invalid args `segmentSeconds` for command `segment_audio_file`: invalid value: integer `-5`, "
         "expected an unsigned 32-bit integer\n"},
        // A transcript id is one plain folder name, also where it only chooses a working folder.
        {{"segment_audio_file", R"({"filePath":"a","transcriptId":"../../etc"})"}, 1,
         "ERROR: invalid args `transcriptId` for command `segment_audio_file`: Invalid transcript id: it must be a "
         "single folder name (not empty, not \".\" or \"..\", without \"/\")\n"},
        // The test command exists only when asked for.
        {{"qeb_test_enqueue_job", R"({"transcriptId":"t"})"}, 1, "ERROR: Command qeb_test_enqueue_job not found\n"},
        {{}, 2, ""},
        {{"jobs_status", "{}", "--bogus"}, 2, ""},
    };
    for (const auto& c : cases) {
        const ToolRun r = invoke(c.args);
        EXPECT_EQ(r.code, c.code) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(r.out, c.out) << (c.args.empty() ? "" : c.args[0]);
    }
}

TEST(QebInvoke, WaitsForJobsAndPrintsEachEventAsOneLine) {
    struct Case {
        std::string args;
        std::string final_status;
        json final_payload;
    };
    const Case cases[] = {
        {R"({"transcriptId":"t","steps":2,"stepMs":1})", "done", {{"result", {{"steps", 2}}}, {"stage", "step"}}},
        {R"({"transcriptId":"t","steps":1,"stepMs":1,"fail":"boom"})", "failed", {{"error", "boom"}, {"stage", "step"}}},
    };
    for (const auto& c : cases) {
        const ToolRun r = invoke({"--test-commands", "qeb_test_enqueue_job", c.args, "--wait-jobs"});
        // A job that fails still gives exit code 0: the command itself succeeded, and the failure
        // shows only in the job's last event.
        ASSERT_EQ(r.code, 0) << r.out;
        const json reply = json::parse(r.out);
        const std::string id = reply.at("jobId");
        // Pending, running and the final status make at least three lines. This must stop the test
        // early, since statuses[1] and back() below rely on it.
        ASSERT_GE(r.err_lines.size(), 3u);
        std::vector<std::string> statuses;
        for (const auto& line : r.err_lines) {
            const json ev = json::parse(line);
            EXPECT_EQ(ev.at("event"), "qeb:job:progress");
            EXPECT_EQ(ev.at("payload").at("id"), id);
            statuses.push_back(ev["payload"]["status"]);
        }
        EXPECT_EQ(statuses.front(), "pending");
        EXPECT_EQ(statuses[1], "running");
        EXPECT_EQ(statuses.back(), c.final_status);
        const json last = json::parse(r.err_lines.back())["payload"];
        EXPECT_EQ(last["payload"], c.final_payload);
        // Checked on the raw text because parsed JSON numbers compare by value: 100 and 100.0
        // would be equal, and a lost fraction would go unnoticed.
        if (c.final_status == "done") {
            EXPECT_NE(r.err_lines.back().find("\"pct\":100.0,"), std::string::npos) << r.err_lines.back();
        }
    }
}

}  // namespace
