/*
 * Gives the tests a child-process runner, whole-file helpers and a fixture around a temporary
 * project. run_process forks, captures both output streams through pipes and waits; the fixture's
 * sql helper uses it to query the database from outside the process. SetUp points the environment
 * at the fake service, and TearDown undoes it in reverse order.
 */
#include "ai_test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace qeb::ai::testing {

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env,
                          const std::filesystem::path& cwd) {
    int out_pipe[2], err_pipe[2];
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        // The child reads end of input at once instead of waiting on the test's own stdin.
        const int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1], devnull}) close(fd);
        for (const auto& [k, v] : env) {
            if (v) setenv(k.c_str(), v->c_str(), 1);
            else unsetenv(k.c_str());
        }
        // _exit skips the exit handlers and stdio buffers copied from the parent. 126 marks a
        // failed directory change, 127 a program that could not be started.
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        // Looks the program up in PATH as changed by `env` above. `argv` must hold at least the
        // program name.
        execvp(args[0], args.data());
        _exit(127);
    }
    // While the parent keeps a write end open, read never reports end of file and the loop below
    // would not finish.
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProcessResult r;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    // Both pipes are drained together; reading one to its end first could deadlock with a child
    // blocked on the other, full one.
    while (open_count > 0) {
        poll(fds, 2, -1);
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buf[65536];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
            } else {
                close(fds[i].fd);
                // poll skips negative descriptors, so -1 retires this entry.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by signal maps to 128 plus its number, so SIGKILL (9) gives 137.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // A file that cannot be opened gives an empty string, just like an empty file.
    return ss.str();
}

void write_file(const std::filesystem::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
}

void RootTest::SetUp() {
    project_.emplace("qeb-ai");
    root_ = project_->path();
    env_.emplace();
    env_->set("QEB_AI_BASE_URL", fake_.base_url());
    env_->unset("XDG_DATA_HOME");
    env_->unset("QEB_DEBUG");
}

void RootTest::TearDown() {
    env_.reset();
    project_.reset();
}

std::string RootTest::sql(const std::string& statement) const {
    const ProcessResult r = run_process({"sqlite3", db_path().string(), statement});
    // EXPECT, because ASSERT macros need a function returning void; the output is returned even
    // after a failure.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

ServiceContext RootTest::context(std::optional<std::string> token, std::optional<std::string> hf) const {
    ServiceContext ctx;
    const std::string base = fake_.base_url();
    // Captured by value, so the context does not refer back to the fixture.
    ctx.base_url = [base] { return base; };
    ctx.settings = [token, hf] { return ServiceTokens{token, hf}; };
    return ctx;
}

}  // namespace qeb::ai::testing
