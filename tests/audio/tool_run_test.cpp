// The runner every ffmpeg/ffprobe run goes through, exercised with the fake tool.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "audio/tool_run.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

class toolrun : public AudioTest {
protected:
    void SetUp() override { use_fake_tools({"ffprobe"}); }
};

TEST_F(toolrun, PassesArgumentsAsGivenAndReportsOutputAndExitCode) {
    struct Case {
        std::string out, err, exit;
        std::optional<int> code;
        bool ok;
    };
    const std::vector<std::string> args = {"-v", "two words", "", "it's \"quoted\" $HOME;*", "-"};
    for (const Case& c : std::vector<Case>{
             {"{\"a\":1}", "", "0", 0, true},
             {"", "boom\n", "1", 1, false},
             {"partial", "bad\n", "255", 255, false},
         }) {
        SCOPED_TRACE(c.exit);
        fake("ffprobe", "STDOUT", c.out);
        fake("ffprobe", "STDERR", c.err);
        fake("ffprobe", "EXIT", c.exit);
        fs::remove(fake_log_);
        ToolRun run = run_tool("ffprobe", args, RunMode::Captured);
        EXPECT_TRUE(run.started());
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(run.exit_code, c.code);
        EXPECT_EQ(run.succeeded(), c.ok);
        auto runs = fake_runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs[0].args, args);
    }
}

TEST_F(toolrun, EndByASignalIsNoExitCode) {
    fake("ffprobe", "KILL", "1");
    for (RunMode mode : {RunMode::Captured, RunMode::Status}) {
        ToolRun run = run_tool("ffprobe", {}, mode);
        EXPECT_TRUE(run.started());
        EXPECT_FALSE(run.exit_code.has_value());
        EXPECT_EQ(run.term_signal, SIGKILL);
        EXPECT_FALSE(run.succeeded());
        EXPECT_EQ(run.exit_code_text(), "None");
    }
    env_.unset("FAKE_FFPROBE_KILL");
    fake("ffprobe", "EXIT", "1");
    EXPECT_EQ(run_tool("ffprobe", {}, RunMode::Status).exit_code_text(), "Some(1)");
}

TEST_F(toolrun, MissingProgramIsAStartFailureWithTheSystemText) {
    for (RunMode mode : {RunMode::Captured, RunMode::Status}) {
        ToolRun run = run_tool("ffmpeg", {"-version"}, mode);  // only ffprobe is on PATH
        EXPECT_FALSE(run.started());
        EXPECT_FALSE(run.succeeded());
        EXPECT_EQ(run.start_error_text(), "No such file or directory (os error 2)");
    }
}

// Reading one pipe to its end before the other deadlocks once the child fills the other one.
TEST_F(toolrun, DrainsLargeInterleavedOutputOnBothPipes) {
    fake("ffprobe", "FLOOD", "16");  // 1 MiB on each pipe
    ToolRun run = run_tool("ffprobe", {}, RunMode::Captured);
    EXPECT_TRUE(run.succeeded());
    EXPECT_EQ(run.out.size(), 16u * 65536u);
    EXPECT_EQ(run.err.size(), 16u * 65536u);
}

// Our own standard input is a pipe that stays open; a child that inherited it would wait for
// input (the fake gives up after 5 s and says "timeout").
TEST_F(toolrun, ChildStandardInputIsEmpty) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int saved_stdin = ::dup(0);
    ASSERT_GE(::dup2(fds[0], 0), 0);
    fake("ffprobe", "READ_STDIN", "1");
    ToolRun captured = run_tool("ffprobe", {}, RunMode::Captured);
    // A status run's output is not ours to read; the fake exits non-zero when it had to give up.
    ToolRun status = run_tool("ffprobe", {}, RunMode::Status);
    ::dup2(saved_stdin, 0);
    ::close(saved_stdin);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(captured.out, "eof\n");
    EXPECT_TRUE(status.succeeded());
}

// A stop kills the program and the run returns once it is reaped, whether the stop comes while
// the program runs or before the run starts (a program that is not killed never ends here).
TEST_F(toolrun, StopKillsTheProgram) {
    const fs::path bin = root_.path() / "fakebin";
    const fs::path started = root_.path() / "started";
    {
        std::ofstream script(bin / "ffmpeg");
        script << "#!/bin/sh\n: > \"$1\"\nexec /bin/sleep 600\n";
    }
    fs::permissions(bin / "ffmpeg", fs::perms::owner_all);
    for (RunMode mode : {RunMode::Captured, RunMode::Status}) {
        for (bool while_running : {true, false}) {
            fs::remove(started);
            ToolStop stop;
            std::thread stopper;
            if (while_running) {
                stopper = std::thread([&] {
                    while (!fs::exists(started)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    stop.stop();
                });
            } else {
                stop.stop();
            }
            ToolRun run = run_tool("ffmpeg", {started.string()}, mode, &stop);
            if (stopper.joinable()) stopper.join();
            EXPECT_TRUE(run.started());
            EXPECT_TRUE(run.stopped) << while_running;
            EXPECT_FALSE(run.succeeded()) << while_running;
        }
    }
    ToolRun plain = run_tool("ffprobe", {}, RunMode::Status);
    EXPECT_FALSE(plain.stopped);
}

}  // namespace
}  // namespace qeb::audio::test
