// Export and import of a package holding a 3-hour hearing recorded on 4 channels (four mono WAV
// files, 16 kHz, 16-bit: about 1.4 GB), reported as MB/s of audio beside Info-ZIP's `zip -r -6`
// and `unzip` on the same files. The export deflates at level 6 like `zip -6`, so the two should
// be close; the import adds a CRC check, a no-replace rename and an fsync per file.
//
//   bench_packages                      3 hours
//   QEB_BENCH_SECONDS=600 bench_packages  a shorter recording
//   bench_packages entries [N]          import of a package of N small files all named a.wav
//                                       (default 3000), twice: unpacked, then all reused
//
// The recordings are generated once with ffmpeg (pink noise with a tone, so that deflate works as
// hard as on real room audio) and kept in the build folder.

#include <chrono>
#include <fcntl.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string_view>
#include <unistd.h>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bridge/app_context.hpp"
#include "jobs/event_sink.hpp"
#include "jobs/job_manager.hpp"
#include "packages/export.hpp"
#include "packages/import.hpp"
#include "packages/package_format.hpp"
#include "packages/zip_writer.hpp"
#include "core/dialogs.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/sqlite.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class FixedDialog : public qeb::DialogService {
public:
    explicit FixedDialog(std::string path) : path_(std::move(path)) {}
    std::optional<std::string> save_file(const qeb::SaveDialogOptions&) override { return path_; }
    std::optional<std::string> pick_folder(const qeb::FolderDialogOptions&) override { return {}; }
    std::vector<std::string> pick_files(const qeb::OpenFilesDialogOptions&) override { return {}; }

private:
    std::string path_;
};

class NoEvents : public qeb::jobs::EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

int run(const std::string& cmd) { return std::system(cmd.c_str()); }

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void row(const char* what, double mb, double secs) {
    std::printf("  %-34s %8.1f s  %8.1f MB/s\n", what, secs, mb / secs);
}

// A project root with the transcripts table, made the working folder; removed by the caller.
fs::path make_root() {
    const fs::path root = fs::temp_directory_path() / ("qeb-pkg-bench-" + std::to_string(::getpid()));
    fs::create_directories(root / "prisma");
    fs::create_directories(root / "out");
    std::ofstream(root / "package.json") << "{}";
    std::ofstream(root / "pnpm-workspace.yaml") << "packages: []";
    fs::current_path(root);
    qeb::store::Connection c = qeb::store::open_db();
    qeb::store::ensure_transcripts_table(c);
    return root;
}

// Many entries of one name: every file needs a numbered name of its own, and a second import
// finds every one of them taken by the same bytes.
int many_entries(int count) {
    const fs::path root = make_root();
    const fs::path pkg = root / "out" / "many.qeb";
    {
        namespace pk = qeb::packages;
        const int fd = ::open(pkg.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        pk::ZipWriter z = pk::ZipWriter::to_fd(fd, std::chrono::system_clock::now());
        pk::QebPackageManifest m{std::string(pk::kPackageKind), 1, "2024-05-01T12:00:00+00:00", "/e/0/a.wav", {}};
        for (int i = 0; i < count; ++i) {
            const std::string entry = "audio/" + std::to_string(i) + "_a.wav";
            const std::string data = "audio bytes " + std::to_string(100000000 + i);
            z.start_entry(entry);
            z.write(data.data(), data.size());
            m.assets.push_back({"/e/" + std::to_string(i) + "/a.wav", entry, "a.wav"});
        }
        const std::string manifest = pk::write_manifest(m);
        const std::string payload = R"({"audioPath":"/e/0/a.wav"})";
        z.start_entry("manifest.json");
        z.write(manifest.data(), manifest.size());
        z.start_entry("transcript.json");
        z.write(payload.data(), payload.size());
        z.close();
        ::close(fd);
    }
    std::printf("packages: %d entries named a.wav, package %.0f kB\n", count,
                static_cast<double>(fs::file_size(pkg)) / 1e3);
    qeb::jobs::JobManager jobs(std::make_shared<NoEvents>());
    qeb::bridge::AppContext app;
    app.jobs = &jobs;
    for (const char* what : {"first import (all new names)", "second import (all reused)"}) {
        const auto t = Clock::now();
        qeb::packages::open_transcript_from_qeb_package(app, pkg.string());
        const double s = seconds_since(t);
        std::printf("  %-34s %8.2f s  %8.0f entries/s\n", what, s, count / s);
        jobs.wait_idle();
    }
    fs::current_path("/");
    fs::remove_all(root);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "entries") return many_entries(argc > 2 ? std::atoi(argv[2]) : 3000);
    const char* env = std::getenv("QEB_BENCH_SECONDS");
    const int secs = env != nullptr ? std::atoi(env) : 10800;
    const fs::path data = fs::path(QEB_BENCH_DATA_DIR) / ("rec_" + std::to_string(secs));
    fs::create_directories(data);
    std::vector<fs::path> channels;
    for (int ch = 0; ch < 4; ++ch) {
        const fs::path f = data / ("ch" + std::to_string(ch + 1) + ".wav");
        channels.push_back(f);
        if (fs::exists(f)) continue;
        const std::string cmd =
            "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i 'anoisesrc=color=pink:amplitude=0.05:"
            "sample_rate=16000:seed=" + std::to_string(ch + 1) + ":duration=" + std::to_string(secs) +
            "' -f lavfi -i 'sine=frequency=" + std::to_string(220 * (ch + 1)) + ":sample_rate=16000:duration=" +
            std::to_string(secs) + "' -filter_complex amix=inputs=2 -ac 1 -c:a pcm_s16le -f wav '" + f.string() + ".part' && mv '" +
            f.string() + ".part' '" + f.string() + "'";
        if (run(cmd) != 0) {
            std::fprintf(stderr, "ffmpeg failed\n");
            return 1;
        }
    }
    std::uintmax_t bytes = 0;
    for (const auto& f : channels) bytes += fs::file_size(f);
    const double mb = static_cast<double>(bytes) / 1e6;

    // A project root holding the one transcript.
    const fs::path root = make_root();
    {
        qeb::store::Connection c = qeb::store::open_db();
        nlohmann::json paths = nlohmann::json::array();
        for (const auto& f : channels) paths.push_back(f.string());
        c.prepare("INSERT INTO simple_transcripts (id, filename, status, created_at, source_file_path, channel_files) "
                  "VALUES ('t', 'hearing.trm', 'COMPLETED', '2024-01-01T00:00:00+00:00', ?1, ?2)")
            .bind_text(1, channels[0].string())
            .bind_text(2, nlohmann::json{{"channelPaths", paths}}.dump())
            .run();
    }

    std::printf("packages: %d s of 4-channel audio, %.1f MB in 4 WAV files\n", secs, mb);
    FixedDialog dialog((root / "out" / "hearing.qeb").string());
    auto t = Clock::now();
    const auto written = qeb::packages::export_transcript_to_qeb_package("t", &dialog);
    const double export_s = seconds_since(t);
    if (!written) return 1;
    const double pkg_mb = static_cast<double>(fs::file_size(*written)) / 1e6;
    row("export_transcript_to_qeb_package", mb, export_s);

    t = Clock::now();
    std::string list;
    for (const auto& f : channels) list += " '" + f.filename().string() + "'";
    if (run("cd '" + data.string() + "' && zip -q -6 -r '" + (root / "out" / "ref.zip").string() + "'" + list) != 0) return 1;
    row("zip -r -6 (same files)", mb, seconds_since(t));

    // The import queues the audio import's probe and peak jobs; they run after the timed part.
    qeb::jobs::JobManager jobs(std::make_shared<NoEvents>());
    qeb::bridge::AppContext app;
    app.jobs = &jobs;
    t = Clock::now();
    const std::string id = qeb::packages::open_transcript_from_qeb_package(app, *written);
    row("open_transcript_from_qeb_package", mb, seconds_since(t));
    jobs.wait_idle();

    t = Clock::now();
    if (run("unzip -q -o '" + (root / "out" / "ref.zip").string() + "' -d '" + (root / "unz").string() + "'") != 0) return 1;
    row("unzip (same files)", mb, seconds_since(t));

    std::printf("  package %.1f MB (%.0f%% of the audio), transcript %s\n", pkg_mb, 100.0 * pkg_mb / mb, id.c_str());
    fs::current_path("/");
    fs::remove_all(root);
    return 0;
}
