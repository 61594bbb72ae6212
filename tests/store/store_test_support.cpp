/*
 * Runs child processes for the store tests and builds the fixture on top of them. The fixture's
 * SQL helpers start the sqlite3 tool on the database file, so stored data is set up and inspected
 * independently of the store code under test. They rely on SetUp having created the project root,
 * from which the database path is derived.
 */
#include "store_test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace qeb::store::testing {

ProcessResult run_process(const std::vector<std::string>& argv, const std::string& input,
                          const std::filesystem::path& cwd) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        // The child drops its copies of the pipe ends after dup2; a write end left open would keep
        // its readers from seeing end of file.
        for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) close(fd);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp fails; 127 then arrives as the exit code, and 126 stands for a
        // failed chdir.
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    ProcessResult r;
    std::size_t written = 0;
    // With no input the child gets end of file on standard input at once.
    if (input.empty()) {
        close(in_pipe[1]);
        in_pipe[1] = -1;
    }
    fcntl(out_pipe[0], F_SETFL, O_NONBLOCK);
    fcntl(err_pipe[0], F_SETFL, O_NONBLOCK);
    bool out_open = true, err_open = true;
    while (out_open || err_open) {
        std::vector<pollfd> fds;
        if (out_open) fds.push_back({out_pipe[0], POLLIN, 0});
        if (err_open) fds.push_back({err_pipe[0], POLLIN, 0});
        if (in_pipe[1] >= 0) fds.push_back({in_pipe[1], POLLOUT, 0});
        poll(fds.data(), fds.size(), -1);
        for (auto& p : fds) {
            if (p.fd == in_pipe[1] && (p.revents & (POLLOUT | POLLERR | POLLHUP))) {
                ssize_t n = write(in_pipe[1], input.data() + written, input.size() - written);
                if (n > 0) written += static_cast<std::size_t>(n);
                if (n < 0 || written == input.size()) {
                    close(in_pipe[1]);
                    in_pipe[1] = -1;
                }
            } else if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                // Reading continues after a hang-up until read returns 0, so output still in the
                // pipe when the child exits is kept.
                char buf[65536];
                ssize_t n = read(p.fd, buf, sizeof buf);
                std::string& dst = p.fd == out_pipe[0] ? r.out : r.err;
                if (n > 0) {
                    dst.append(buf, static_cast<std::size_t>(n));
                } else if (n == 0) {
                    (p.fd == out_pipe[0] ? out_open : err_open) = false;
                }
            }
        }
    }
    if (in_pipe[1] >= 0) close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal is reported as 128 plus the signal number, for example 137 for
    // signal 9.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

void ProjectRootTest::SetUp() {
    project_.emplace("qeb-store");
    root_ = project_->path();
}

void ProjectRootTest::TearDown() { project_.reset(); }

std::string ProjectRootTest::sql(const std::string& statement) const {
    ProcessResult r = run_process({"sqlite3", db_path().string(), statement});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
}

void ProjectRootTest::sql_script(const std::string& script) const {
    ProcessResult r = run_process({"sqlite3", db_path().string()}, script);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Messages on standard error fail the helper even with exit code 0. ASSERT leaves only this
    // helper, so the calling test goes on.
    ASSERT_EQ(r.err, "");
}

// The values are pasted in unescaped, so none may contain a single quote.
void ProjectRootTest::insert_transcript(const std::string& id, const std::string& created_at,
                                        const std::string& filename) const {
    sql_script("INSERT INTO simple_transcripts (id, filename, status, created_at) VALUES ('" + id + "', '" +
               filename + "', 'AUDIO_ONLY', '" + created_at + "');");
}

}  // namespace qeb::store::testing
