/*
 * Supplies what the waveform tests run on: script-made recordings, WAV files with exact samples,
 * child processes with captured output, and rows in the project database. fixtures() ties the
 * helpers together: it compares a stamp through read_bytes, runs the script through run_process
 * and saves a new stamp with write_bytes. A file lock covers that work between processes. SetUp
 * creates the project and TearDown destroys it; in between, each database helper opens its own
 * connection and keeps nothing.
 */
#include "test_support.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

#include "store/db.hpp"
#include "store/schema.hpp"

namespace qeb::waveform::test {

namespace {

// Low byte first, as WAV fields need, whatever the host's order: 0x12345678 becomes 78 56 34 12.
void put_u32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put_u16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}

}  // namespace

const fs::path& fixtures() {
    // Runs on the first call only, while other threads wait. A failed script is not retried in
    // this process, and the returned path then names a missing folder.
    static const fs::path dir = [] {
        const fs::path target = QEB_WAVEFORM_FIXTURE_DIR;
        fs::create_directories(target.parent_path());
        const std::string lock_path = target.string() + ".lock";
        // The lock file lies beside the folder because the folder itself gets replaced. O_CLOEXEC
        // keeps the script from inheriting the descriptor and holding the lock.
        const int lock = ::open(lock_path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
        if (lock >= 0) ::flock(lock, LOCK_EX);
        // The stamp holds the scripts that made the folder: an edited script makes it again.
        const fs::path mine = QEB_WAVEFORM_FIXTURE_SCRIPT;
        const std::string script =
            read_bytes(mine) + read_bytes(mine.parent_path() / "../fixtures/audio/make_audio_fixtures.sh");
        // Tested after taking the lock, so a process that waited for another's build finds the
        // fresh stamp and skips its own.
        if (!fs::exists(target / ".complete") || read_bytes(target / ".complete") != script) {
            const fs::path work = target.string() + ".work";
            fs::remove_all(work);
            fs::remove_all(target);
            const ProcessResult r = run_process({"sh", QEB_WAVEFORM_FIXTURE_SCRIPT, work.string()});
            if (r.exit_code != 0) {
                ADD_FAILURE() << "fixture script failed: " << r.err;
            } else {
                // Stamp first, rename second: the target appears complete in one step, and an
                // interrupted run leaves no stamped target.
                write_bytes(work / ".complete", script);
                fs::rename(work, target);
            }
        }
        if (lock >= 0) ::close(lock);
        return target;
    }();
    return dir;
}

fs::path fixture(const std::string& name) { return fixtures() / name; }

void write_wav(const fs::path& file, int sample_rate, int channels, WavFormat format,
               const std::vector<float>& interleaved) {
    const int bytes_per = format == WavFormat::S16 ? 2 : 4;
    std::string data;
    data.reserve(interleaved.size() * static_cast<std::size_t>(bytes_per));
    for (float v : interleaved) {
        if (format == WavFormat::S16) {
            // 0.5 becomes 16384. 1.0 becomes 32768, one too many for 16 bits, and is clamped to
            // 32767; -1.0 fits as -32768.
            const double scaled = std::round(static_cast<double>(v) * 32768.0);
            const auto s = static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
            put_u16(data, static_cast<std::uint16_t>(s));
        } else {
            std::uint32_t bits;
            std::memcpy(&bits, &v, 4);
            put_u32(data, bits);
        }
    }
    std::string h = "RIFF";
    // The RIFF size leaves out the first 8 of the 44 header bytes, hence 36 plus the samples.
    put_u32(h, static_cast<std::uint32_t>(36 + data.size()));
    h += "WAVEfmt ";
    put_u32(h, 16);
    put_u16(h, format == WavFormat::S16 ? 1 : 3);
    put_u16(h, static_cast<std::uint16_t>(channels));
    put_u32(h, static_cast<std::uint32_t>(sample_rate));
    // Bytes per second: 48000 Hz stereo S16 gives 48000 * 2 * 2 = 192000, with 4 bytes per frame
    // in the next field.
    put_u32(h, static_cast<std::uint32_t>(sample_rate * channels * bytes_per));
    put_u16(h, static_cast<std::uint16_t>(channels * bytes_per));
    put_u16(h, static_cast<std::uint16_t>(8 * bytes_per));
    h += "data";
    put_u32(h, static_cast<std::uint32_t>(data.size()));
    write_bytes(file, h + data);
}

void write_bytes(const fs::path& file, const std::string& bytes) {
    std::ofstream f(file, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_bytes(const fs::path& file) {
    std::ifstream f(file, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

ProcessResult run_process(const std::vector<std::string>& argv, const fs::path& cwd,
                          const std::vector<std::string>& env) {
    ProcessResult r;
    int out_pipe[2];
    int err_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) return r;
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Descriptors made by dup2 lack close-on-exec, so 0 to 2 survive the exec while the
        // original pipe ends close by themselves.
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // Exit code 126 reports a folder that can't be entered, 127 a program that can't be
        // started.
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        // putenv keeps the pointer, not a copy; env outlives the exec. A PATH set here also steers
        // the execvp lookup.
        for (const std::string& e : env) ::putenv(const_cast<char*>(e.c_str()));
        std::vector<char*> args;
        for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // The parent's write ends must be closed by now, or reads would never reach end of file. Both
    // pipes are polled together: draining one first could hang once the child fills the other.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&r.out, &r.err};
    int open_count = 2;
    char buf[65536];
    while (open_count > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by a signal gives -1, the same value as when the pipes can't be made.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

void ProjectTest::SetUp() {
    project_.emplace("qeb_wfproj");
    root_ = project_->path();
}

void ProjectTest::TearDown() { project_.reset(); }

void ProjectTest::insert_transcript(const std::string& id, std::optional<std::string> file_url,
                                    std::optional<std::string> source_file_path,
                                    std::optional<std::string> channel_files) const {
    store::Connection conn = store::open_db();
    store::ensure_transcripts_table(conn);
    store::Statement st = conn.prepare(
        "INSERT INTO simple_transcripts (id, filename, status, created_at, file_url, source_file_path, channel_files) "
        "VALUES (?1, 'hearing.wav', 'AUDIO_ONLY', '2024-05-01T10:00:00+00:00', ?2, ?3, ?4)");
    st.bind_text(1, id).bind_opt_text(2, file_url).bind_opt_text(3, source_file_path).bind_opt_text(4, channel_files);
    st.run();
}

std::string ProjectTest::query_text(const std::string& sql, const std::string& param) const {
    store::Connection conn = store::open_db();
    store::Statement st = conn.prepare(sql);
    st.bind_text(1, param);
    if (!st.step()) return "";
    return std::string(st.get_opt_text(0).value_or(""));
}

std::int64_t ProjectTest::count_rows(const std::string& table) const {
    store::Connection conn = store::open_db();
    // SQL can't take a table name as a bound parameter, so it is joined into the text.
    store::Statement st = conn.prepare("SELECT COUNT(1) FROM " + table);
    st.expect_row();
    return st.get_i64(0);
}

}  // namespace qeb::waveform::test
