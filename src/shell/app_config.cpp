/*
 * Assembles the shell's start-up configuration: the parsed version, the table of permitted service
 * operations and a window icon computed pixel by pixel. build_config_on_own_thread runs a given
 * builder, such as build_app_config, on a separate thread and carries its result or exception back
 * through a ThreadJob. The permission table and the icon are function-local statics, built on
 * first use and then shared by reference.
 */
#include "shell/app_config.hpp"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>

#include "core/error.hpp"
#include "core/os_error.hpp"

namespace qeb::shell {
namespace {

// Each pair holds views of string literals, which live as long as the program; a name built at run
// time would dangle here. An added or removed operation also changes the count of 97 stated in the
// header.
std::vector<ServiceOperation> make_permission_set() {
    std::vector<ServiceOperation> out;
    auto add = [&](std::string_view service, std::initializer_list<std::string_view> ops) {
        for (auto op : ops) out.push_back({service, op});
    };
    add("app", {"identifier", "name", "shell_version", "version"});
    add("dialog", {"ask", "confirm", "message", "open", "save"});
    add("event", {"emit", "emit_to", "listen", "unlisten"});
    // The file service's path scope is empty: every one of these that names a path is refused.
    add("fs", {"exists", "mkdir", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
               "read_text_file_lines_next"});
    add("image", {"from_bytes", "from_path", "new", "rgba", "size"});
    add("menu", {"append",
                 "create_default",
                 "get",
                 "insert",
                 "is_checked",
                 "is_enabled",
                 "items",
                 "new",
                 "popup",
                 "prepend",
                 "remove",
                 "remove_at",
                 "set_accelerator",
                 "set_as_app_menu",
                 "set_as_help_menu_for_nsapp",
                 "set_as_window_menu",
                 "set_as_windows_menu_for_nsapp",
                 "set_checked",
                 "set_enabled",
                 "set_icon",
                 "set_text",
                 "text"});
    add("path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"});
    add("resources", {"close"});
    add("tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
                 "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
    add("webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"});
    add("window", {"available_monitors",
                   "current_monitor",
                   "cursor_position",
                   "get_all_windows",
                   "inner_position",
                   "inner_size",
                   "internal_toggle_maximize",
                   "is_always_on_top",
                   "is_closable",
                   "is_decorated",
                   "is_enabled",
                   "is_focused",
                   "is_fullscreen",
                   "is_maximizable",
                   "is_maximized",
                   "is_minimizable",
                   "is_minimized",
                   "is_resizable",
                   "is_visible",
                   "monitor_from_point",
                   "outer_position",
                   "outer_size",
                   "primary_monitor",
                   "scale_factor",
                   "theme",
                   "title"});
    return out;
}

// Accepts "0" and "10" but not "01", "-1" or an empty text.
std::optional<std::uint64_t> numeric_identifier(std::string_view s) {
    if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars stops at the first non-digit, so "1x" parses as 1 and is caught by the end check.
    // A value above 64 bits, such as 18446744073709551616, is caught by the error code.
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Checks dot-separated parts made of ASCII letters, digits and hyphens. "alpha.1" passes, while
// "a..b" and "a." fail on an empty part.
bool valid_dotted_identifiers(std::string_view s) {
    if (s.empty()) return false;
    std::size_t start = 0;
    while (true) {
        const auto dot = s.find('.', start);
        const auto part = s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (part.empty()) return false;
        for (char c : part)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
        if (dot == std::string_view::npos) return true;
        // After a trailing dot this equals the text's length, where substr still works and yields
        // the empty part that gets refused.
        start = dot + 1;
    }
}

// Lives on the stack of build_config_on_own_thread, which joins the thread before reading it, so
// no lock is needed.
struct ThreadJob {
    const std::function<AppConfig()>* build;
    AppConfig result;
    std::exception_ptr failure;
};

void* config_thread_main(void* p) {
    auto* job = static_cast<ThreadJob*>(p);
    // Linux limits thread names to 15 characters; a longer one is rejected and the thread keeps
    // its old name.
    pthread_setname_np(pthread_self(), "qeb-config");
    try {
        job->result = (*job->build)();
    } catch (...) {
        // An exception leaving a thread's start function would end the process, so it is stored
        // for the waiting thread to raise.
        job->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

SemVer parse_semver(std::string_view text) {
    const auto bad = [&] { return Error("invalid version text \"" + std::string(text) + "\""); };
    SemVer v;
    std::string_view rest = text;
    // The build part is cut off first because it may contain hyphens: "1.2.3+a-b" has build "a-b"
    // and no pre-release. Looking for '-' first would split inside the build text.
    if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
        v.build = std::string(rest.substr(plus + 1));
        if (!valid_dotted_identifiers(v.build)) throw bad();
        rest = rest.substr(0, plus);
    }
    // The first hyphen divides, so later ones stay in the pre-release: "1.0.0-x-y" gives "x-y".
    if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
        v.pre = std::string(rest.substr(dash + 1));
        if (!valid_dotted_identifiers(v.pre)) throw bad();
        rest = rest.substr(0, dash);
    }
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        const auto dot = rest.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) throw bad();
        const auto n = numeric_identifier(rest.substr(0, dot));
        if (!n) throw bad();
        *fields[i] = *n;
        rest = i < 2 ? rest.substr(dot + 1) : std::string_view();
    }
    return v;
}

// C++ guarantees that the static is initialised once even with concurrent first calls, and the
// reference stays valid until program exit.
const std::vector<ServiceOperation>& default_permission_set() {
    static const std::vector<ServiceOperation> set = make_permission_set();
    return set;
}

AppConfig build_app_config() {
    AppConfig c;
    c.version = parse_semver(c.version_text);
    // Copies the shared table, so changes to one configuration's list do not reach the others.
    c.allowed = default_permission_set();
    return c;
}

// Blocks until the builder ends, so the builder must not wait for anything the calling thread has
// yet to do.
AppConfig build_config_on_own_thread(const std::function<AppConfig()>& build) {
    ThreadJob job{&build, {}, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 8 * 1024 * 1024);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, &config_thread_main, &job);
    // Done before the result is checked, so the attributes are released on failure as well.
    pthread_attr_destroy(&attr);
    // pthread_create returns its error code and does not set errno, hence the text is made from
    // rc.
    if (rc != 0) throw Error("unable to create thread with 8MiB stack: " + os_error_text(rc));
    pthread_join(thread, nullptr);
    if (job.failure) {
        try {
            // Rethrown here only to reach its text; callers see ConfigBuildFailed in place of the
            // builder's own exception type.
            std::rethrow_exception(job.failure);
        } catch (const std::exception& e) {
            throw ConfigBuildFailed(e.what());
        } catch (...) {
            throw ConfigBuildFailed("unknown failure");
        }
    }
    // A member of a local is not moved implicitly on return, so without std::move the whole
    // configuration would be copied.
    return std::move(job.result);
}

const std::vector<std::uint8_t>& window_icon_rgba() {
    // Drawn rather than stored: a dark rounded tile with a light ring and a tail (a "Q").
    static const std::vector<std::uint8_t> icon = [] {
        // All bytes start at zero, so pixels skipped below remain fully transparent.
        std::vector<std::uint8_t> px(32 * 32 * 4, 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                // Measures from pixel centres, which keeps the tile symmetric: x = 0 gives -15.5
                // and x = 31 gives 15.5.
                const double cx = x + 0.5 - 16, cy = y + 0.5 - 16;
                // Rounded square of radius 6.
                const double qx = std::max(std::abs(cx) - 10.0, 0.0), qy = std::max(std::abs(cy) - 10.0, 0.0);
                // Only the distance beyond 10 on each axis counts. Corner pixel (0, 0) has 5.5 on
                // both, about 7.8 in all, and is skipped; edge pixel (0, 16) has 5.5 and 0 and is
                // kept.
                if (std::hypot(qx, qy) > 6.0) continue;
                // Four bytes a pixel, 128 a row: x = 2, y = 1 starts at byte 136.
                std::uint8_t* p = &px[(y * 32 + x) * 4];
                const double r = std::hypot(cx, cy);
                const bool ring = r > 6.5 && r < 10.0;
                // A diagonal band towards the lower right, overlapping the ring. Pixel (25, 25)
                // lies about 13.4 from the centre and belongs to it; (26, 26), at about 14.8, does
                // not.
                const bool tail = cx > 3 && cy > 3 && std::abs(cx - cy) < 2.0 && r < 14.0;
                if (ring || tail) {
                    p[0] = 245, p[1] = 197, p[2] = 66;
                } else {
                    p[0] = 36, p[1] = 41, p[2] = 56;
                }
                p[3] = 255;
            }
        return px;
    }();
    return icon;
}

}  // namespace qeb::shell
