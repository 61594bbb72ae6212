// The audio commands through the real command table: the acceptance runs of qeb-invoke, and
// the window staying responsive while long conversions run.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/app_state.hpp"
#include "audio/tool_run.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

// Drives the audio commands from the outside. One test dispatches two conversions of a five-minute
// file and asks a synchronous command while they run; the other, built only when QEB_INVOKE_PATH
// is defined, starts that program once per command and checks its output text. The conversion
// callbacks and the test thread share a vector guarded by a mutex, and the test waits on a
// condition variable until both results are in. NullEvents discards the events of the AppState it
// is handed to.
class NullEvents : public jobs::EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

using audio_commands = AudioTest;

// Asynchronous commands must leave the calling (GTK) thread at once: two long conversions are
// under way while a synchronous command is answered.
TEST_F(audio_commands, LongConversionsDoNotHoldUpASynchronousCommand) {
    // The length of 300 s gives the conversions enough work to be still running when the
    // synchronous reply arrives; a short file could finish first and fail the check for an empty
    // vector.
    fs::path long_wav = tmp() / "long.wav";
    ASSERT_EQ(std::system(("ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i sine=d=300 -ac 1 '" +
                           long_wav.string() + "'").c_str()),
              0);
    app::AppState st(std::make_shared<NullEvents>());

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<bool, std::string>> conversions;
    const auto caller = std::this_thread::get_id();
    // Atomic because the callbacks may set it on other threads while this thread later reads it.
    std::atomic<bool> replied_on_caller{false};
    const std::string args = nlohmann::json{{"filePath", long_wav.string()}}.dump();
    for (const char* command : {"convert_trm_to_mp3", "convert_m4a_to_mp3"}) {
        // The callback captures locals of this test by reference, so the test has to wait for both
        // callbacks before it returns.
        st.dispatcher.dispatch(command, args, [&](bool ok, std::string text) {
            if (std::this_thread::get_id() == caller) replied_on_caller = true;
            std::lock_guard lock(m);
            conversions.emplace_back(ok, std::move(text));
            // Notifying under the lock keeps the waiting test from going on, and destroying cv,
            // before this call is done.
            cv.notify_all();
        });
    }

    const bridge::Outcome sync = st.dispatcher.invoke_blocking("jobs_status", R"({"transcriptId":"t1"})");
    const bool sync_ok = sync.ok;
    const std::string sync_text = sync.text;
    {
        // The inner scope releases the mutex before it is locked again below; std::mutex is not
        // recursive, so holding it would deadlock.
        std::lock_guard lock(m);
        EXPECT_TRUE(conversions.empty()) << "a conversion finished before the synchronous reply";
    }
    EXPECT_TRUE(sync_ok) << sync_text;
    EXPECT_EQ(sync_text, "[]");

    std::unique_lock lock(m);
    // The predicate covers a callback that ran before the wait began, as well as spurious wakeups.
    cv.wait(lock, [&] { return conversions.size() == 2; });
    EXPECT_FALSE(replied_on_caller);
    std::set<std::string> outputs;
    for (const auto& [ok, text] : conversions) {
        // On failure the text is an error message and not JSON, so the test has to stop before
        // parsing it.
        ASSERT_TRUE(ok) << text;
        outputs.insert(nlohmann::json::parse(text).at("file_path").get<std::string>());
    }
    // Both commands got the same source and no transcript, so a set of two shows that neither
    // overwrote the other's MP3.
    EXPECT_EQ(outputs.size(), 2u);
    for (const auto& out : outputs) EXPECT_NEAR(probe_duration(out), 300.0, 0.2);
}

#ifdef QEB_INVOKE_PATH
struct Invoked {
    bool ok;
    std::string out;
};

// Errors are expected in the captured output too, so out holds either the result or the "ERROR: "
// text, and ok tells which.
Invoked invoke(const std::string& command, const std::string& args) {
    ToolRun run = run_tool(QEB_INVOKE_PATH, {command, args}, RunMode::Captured);
    return {run.succeeded(), run.out};
}

TEST_F(audio_commands, AcceptanceRunsThroughQebInvoke) {
    const std::string fx = fixtures().string();

    Invoked probe = invoke("ffprobe_audio", R"({"filePath":")" + fx + R"(/mono.wav"})");
    EXPECT_TRUE(probe.ok);
    // Compact and key-ordered, as ffprobe's own JSON parsed and written again.
    EXPECT_TRUE(probe.out.starts_with(R"({"format":{"bit_rate":")")) << probe.out;
    EXPECT_NE(probe.out.find(R"("duration":"2.000000","format_name":"wav")"), std::string::npos) << probe.out;

    Invoked seg = invoke("segment_audio_file", R"({"filePath":")" + fx + R"(/tone5s.wav","segmentSeconds":2,"transcriptId":"t4"})");
    ASSERT_TRUE(seg.ok) << seg.out;
    auto files = nlohmann::json::parse(seg.out).at("files");
    // Segments of 2 s from a 5 s tone cover 0-2, 2-4 and 4-5. Numbering starts at 000, so the
    // third file is chunk_002.
    ASSERT_EQ(files.size(), 3u);
    EXPECT_TRUE(files[2].get<std::string>().starts_with((data_dir() / "t4/chunks/qeb_chunks_").string()));
    EXPECT_TRUE(files[2].get<std::string>().ends_with("/chunk_002.mp3"));

    Invoked ext = invoke("extract_audio_segment",
                         R"({"filePath":")" + fx + R"(/rec4.trm","startSec":0.5,"endSec":1.7,"channelIndex":3})");
    ASSERT_TRUE(ext.ok) << ext.out;
    // The name holds the times cut to whole seconds, 0.5 as 0 and 1.7 as 1. The cut itself keeps
    // the fractions, as the length of 1.2 s below shows. The reply is a bare JSON string and a
    // newline.
    EXPECT_EQ(ext.out, "\"" + (tmp() / "qeb_seg_0_1.wav").string() + "\"\n");
    StreamInfo s = probe_audio_stream(tmp() / "qeb_seg_0_1.wav");
    EXPECT_EQ(s.channels, 1);
    EXPECT_EQ(s.sample_rate, 48000);
    EXPECT_NEAR(probe_duration(tmp() / "qeb_seg_0_1.wav"), 1.2, 0.05);

    Invoked conv = invoke("convert_trm_to_mp3", R"({"filePath":")" + fx + R"(/rec4.trm","transcriptId":"t5"})");
    ASSERT_TRUE(conv.ok) << conv.out;
    EXPECT_TRUE(conv.out.starts_with(R"({"file_path":")" + (data_dir() / "t5/converted/rec4.mp3").string() +
                                     R"(","file_size":)"))
        << conv.out;
    // The metadata describes the four-channel source, not the MP3 that was written.
    EXPECT_NE(conv.out.find(R"("metadata":{"channels":4,"codec":"pcm_s16le","duration":2.0,)"), std::string::npos)
        << conv.out;

    fs::create_directories(root_.path() / "emptybin");
    // This comes last because the runs above need the real tools. The child inherits the empty
    // search path and so cannot find ffprobe.
    env_.set("PATH", (root_.path() / "emptybin").string());
    Invoked missing = invoke("ffprobe_audio", R"({"filePath":"x"})");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.out, "ERROR: Failed to run ffprobe: No such file or directory (os error 2)\n");
}
#endif

}  // namespace
}  // namespace qeb::audio::test
