// Every command that reads a path the page names, given what is not a plain local file: a FIFO
// (whose open or read would wait for a writer for ever), /dev/zero (which never ends), a folder,
// and an http:// address (which ffmpeg would fetch). Each must answer an error promptly, write
// no file, and never reach out to the network.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <nlohmann/json.hpp>

#include "app/app_state.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class NullEvents : public jobs::EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

using hostile_paths = AudioTest;

// Every regular file below `dir` with its size: what a command may have written.
std::map<std::string, std::uintmax_t> files_below(const fs::path& dir) {
    std::map<std::string, std::uintmax_t> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec)) out[it->path().string()] = it->file_size(ec);
    }
    return out;
}

// A loopback listener nobody should ever connect to.
struct Listener {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    int port = 0;
    Listener() {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 8) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port = ntohs(a.sin_port);
    }
    ~Listener() { ::close(fd); }
    bool was_contacted() const {
        const int c = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c < 0) return false;
        ::close(c);
        return true;
    }
};

TEST_F(hostile_paths, EveryPathReaderRefusesWhatIsNotALocalRegularFile) {
    const fs::path in = root_.path() / "in";
    fs::create_directories(in / "folder.wav");
    const fs::path fifo = in / "pipe.mp3";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((in / "pipe.qeb.json").c_str(), 0600), 0);  // the sidecar of pipe.mp3
    Listener listener;
    ASSERT_GT(listener.port, 0);
    const std::string url = "http://127.0.0.1:" + std::to_string(listener.port) + "/x.mp3";
    const std::string good = (fixtures() / "mono.wav").string();

    struct Command {
        const char* name;
        std::function<json(const std::string&)> args;
    };
    const std::vector<Command> commands = {
        {"copy_file_to_uploads", [](auto& p) { return json{{"sourcePath", p}}; }},
        {"ffprobe_audio", [](auto& p) { return json{{"filePath", p}}; }},
        {"segment_audio_file", [](auto& p) { return json{{"filePath", p}, {"transcriptId", "t1"}}; }},
        {"parse_fls_metadata", [](auto& p) { return json{{"flsPath", p}}; }},
        {"convert_trm_to_mp3", [](auto& p) { return json{{"filePath", p}, {"transcriptId", "t1"}}; }},
        {"concatenate_audio_files", [&](auto& p) { return json{{"filePaths", {good, p}}}; }},
        {"extract_audio_segment", [](auto& p) { return json{{"filePath", p}, {"startSec", 0}, {"endSec", 1}}; }},
        {"export_channel_with_gain",
         [](auto& p) { return json{{"filePath", p}, {"channelIndex", 0}, {"gain", 1}}; }},
        {"remix_with_channel_boosts", [](auto& p) { return json{{"filePath", p}, {"boosts", {1}}}; }},
        {"split_audio_channels", [](auto& p) { return json{{"filePath", p}, {"transcriptId", "t1"}}; }},
        {"compute_waveform_peaks_for_channel", [](auto& p) { return json{{"filePath", p}, {"channelIndex", 0}}; }},
        {"read_text_file", [](auto& p) { return json{{"filePath", p}}; }},
        {"read_qeb_data_file", [](auto& p) { return json{{"audioPath", p}}; }},
    };
    struct Input {
        std::string label;
        std::string path;
        bool says_not_regular;  // the error names the reason, not just a failed open
    };
    const std::vector<Input> inputs = {
        {"FIFO", fifo.string(), true},
        {"/dev/zero", "/dev/zero", true},
        {"folder", (in / "folder.wav").string(), false},
        {"http address", url, false},
    };

    app::AppState st(std::make_shared<NullEvents>());
    for (const auto& input : inputs) {
        for (const auto& c : commands) {
            // The sidecar reader looks beside the recording; only the FIFO has a hostile sidecar.
            if (std::string_view(c.name) == "read_qeb_data_file" && input.label != "FIFO") continue;
            SCOPED_TRACE(std::string(c.name) + " on " + input.label);
            const auto before = files_below(root_.path());
            auto done = std::make_shared<std::promise<std::pair<bool, std::string>>>();
            auto reply = done->get_future();
            st.dispatcher.dispatch(c.name, c.args(input.path).dump(), [done](bool ok, std::string text) {
                done->set_value({ok, std::move(text)});
            });
            // A reader stuck on the FIFO never answers; a refusal that runs ffmpeg can take
            // several seconds to start when the machine runs every test at once.
            if (reply.wait_for(60s) != std::future_status::ready) {
                ADD_FAILURE() << "no answer within 60 s";
                // Lets a reader stuck on the FIFO go, so the test can end.
                const int w = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (w >= 0) ::close(w);
                reply.wait();
                continue;
            }
            const auto [ok, text] = reply.get();
            EXPECT_FALSE(ok) << text;
            if (input.says_not_regular) {
                EXPECT_NE(text.find("ot a regular file"), std::string::npos) << text;
            }
            EXPECT_EQ(files_below(root_.path()), before) << "a file was written";
        }
    }
    EXPECT_FALSE(listener.was_contacted()) << "a command fetched the http:// address";
}

}  // namespace
}  // namespace qeb::audio::test
