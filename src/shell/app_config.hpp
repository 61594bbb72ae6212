#pragma once
// The application's static description: identity, the one window, the app origin and the
// permission set of the shell's own services. Built once at start, on a thread of its own with
// an 8 MiB stack, and never changed afterwards.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qeb::shell {

struct SemVer {
    std::uint64_t major = 0, minor = 0, patch = 0;
    std::string pre, build;  // without "-" / "+"
};
// Strict "MAJOR.MINOR.PATCH[-pre][+build]"; throws qeb::Error naming the text otherwise.
SemVer parse_semver(std::string_view text);

struct WindowConfig {
    std::string label = "main";
    std::string title = "QEB-II";
    std::string page = "index.html";
    int width = 1200, height = 800;
    int min_width = 800, min_height = 600;
    bool centered = true;
    bool file_drop = true;
};

// One operation of a shell service, e.g. {"window", "title"}; called by the page as
// "plugin:window|title".
struct ServiceOperation {
    std::string_view service;
    std::string_view operation;
};

struct AppConfig {
    std::string product_name = "QEB-II";
    std::string version_text = "2.2.0";
    SemVer version;
    std::string identifier = "com.qebii.app";
    WindowConfig window;
    // Where the page lives; the only origin that may hold the command bridge.
    std::string scheme = "qeb";
    std::string host = "localhost";
    // The capability "default": every operation of the shell's services the page may call.
    std::string capability = "default";
    std::vector<ServiceOperation> allowed;

    std::string origin() const { return scheme + "://" + host; }  // "qeb://localhost"
    std::string start_url() const { return origin() + "/"; }
};

// The program's configuration (throws qeb::Error when its version text does not parse).
AppConfig build_app_config();

// The operations of the capability "default": 97 operations (with the file service's two
// path-scope entries, which allow nothing, the set has 99 entries).
const std::vector<ServiceOperation>& default_permission_set();

// Runs `build` on a new thread named "qeb-config" with an 8 MiB stack and waits for it.
// Throws qeb::Error("unable to create thread with 8MiB stack: <os error>") when the thread
// cannot be made; a failure inside `build` is rethrown as ConfigBuildFailed with its text.
struct ConfigBuildFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};
AppConfig build_config_on_own_thread(const std::function<AppConfig()>& build);

// The window icon: 32 x 32 RGBA, 8 bits a channel, rows top to bottom (4096 bytes).
const std::vector<std::uint8_t>& window_icon_rgba();

}  // namespace qeb::shell
