// The checks every command applies to a path the page names before reading it (open_input_file,
// read_input_file, and local_input for ffmpeg and ffprobe), on arbitrary paths in a small world
// of a recording, a file over the cap, a folder, a FIFO, a device and links to each. Besides
// crashes and sanitizer reports it checks the rules: nothing ever blocks (a FIFO without a
// writer would hang the run, which libFuzzer reports as a time-out), only a regular file is
// accepted, no more than the cap is read, an accepted descriptor is left blocking, and the tools
// are only ever handed "file:" and the path they were asked for.
//
// Input: the first byte picks a device (its low three bits zero) or a path relative to the
// world; the rest is that path. Paths that start with "/" or name ".." are skipped, so the
// fuzzer never opens anything outside the world but the harmless devices listed here.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "audio/tool_run.hpp"
#include "core/error.hpp"
#include "core/files.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kCap = 4096;
constexpr const char* kDevices[] = {"/dev/zero", "/dev/null", "/dev/urandom", "/dev/full"};

[[noreturn]] void fault(const char* what, std::string_view path) {
    std::fprintf(stderr, "fuzz_path_checks: %s: %.*s\n", what, static_cast<int>(path.size()), path.data());
    std::abort();
}

// The world, made once in a private temporary folder. (Not made the working folder: libFuzzer
// reads the seeds by their relative names while it runs.)
struct World {
    std::string dir;
    World() {
        char tmpl[] = "/tmp/qeb-fuzz-paths-XXXXXX";
        if (!::mkdtemp(tmpl)) std::abort();
        dir = tmpl;
        const fs::path d = tmpl;
        auto write = [&](const char* name, std::size_t n) {
            const int fd = ::open((d / name).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd < 0 || qeb::write_all(fd, std::string(n, 'r')) != 0) std::abort();
            ::close(fd);
        };
        write("rec.wav", 100);
        write("big.bin", kCap + 1);
        fs::create_directories(d / "folder" / "inner.mp3");
        write("folder/a.mp3", 10);
        if (::mkfifo((d / "pipe.mp3").c_str(), 0600) != 0) std::abort();
        fs::create_symlink("rec.wav", d / "to_rec");
        fs::create_symlink("pipe.mp3", d / "to_pipe");
        fs::create_symlink("/dev/zero", d / "to_zero");
        fs::create_symlink("folder", d / "to_folder");
        fs::create_symlink("nowhere", d / "dangling");
        fs::create_symlink("loop", d / "loop");
    }
    ~World() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const World world;
    if (size == 0) return 0;
    std::string path;
    if ((data[0] & 7) == 0) {
        path = kDevices[(data[0] >> 3) % std::size(kDevices)];
    } else {
        const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
        if (rest.starts_with('/') || rest.find("..") != std::string_view::npos) return 0;
        path = world.dir + "/";
        path += rest;
    }

    const qeb::InputFile f = qeb::open_input_file(path);
    const bool refused_kind = f.err == EISDIR || f.err == qeb::kNotRegularFile;
    if (f.ok()) {
        struct stat st {};
        if (!f.fd || ::fstat(f.fd.get(), &st) != 0) fault("accepted without a usable descriptor", path);
        if (!S_ISREG(st.st_mode)) fault("accepted what is not a regular file", path);
        if (static_cast<std::uint64_t>(st.st_size) != f.size) fault("size differs from the descriptor's", path);
        if (::fcntl(f.fd.get(), F_GETFL) & O_NONBLOCK) fault("accepted descriptor left non-blocking", path);
    } else if (f.fd) {
        fault("refused but kept a descriptor", path);
    }

    try {
        const std::string text = qeb::read_input_file(path, kCap, "E: ");
        if (!f.ok()) fault("read what open refused", path);
        if (text.size() > kCap) fault("read past the cap", path);
    } catch (const qeb::Error& e) {
        if (!std::string_view(e.what()).starts_with("E: ")) fault("error without the caller's prefix", e.what());
        if (f.ok() && f.size <= kCap) fault("refused a small regular file", path);
    }

    try {
        const std::string arg = qeb::audio::local_input(path);
        if (refused_kind) fault("handed a folder, FIFO or device to the tools", path);
        if (arg != "file:" + path) fault("tool argument is not file: and the path", arg);
    } catch (const qeb::Error&) {
        if (!refused_kind) fault("refused a path the tool should judge", path);
    }
    return 0;
}
