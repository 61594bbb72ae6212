#include "app/run.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "core/log.hpp"
#include "core/memory.hpp"
#include "core/paths.hpp"
#include "store/audio_references.hpp"
#include "shell/app_config.hpp"
#include "shell/file_access.hpp"
#include "shell/file_server.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/main_loop_watch.hpp"
#include "shell/open_paths.hpp"
#include "shell/web_shell.hpp"

namespace qeb::app {
using namespace shell;

namespace {

std::filesystem::path cache_dir() {
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / "com.qebii.app";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "") / ".cache" / "com.qebii.app";
}

[[noreturn]] void end_process(int status) {
    // Other background work (jobs, network calls, dialogs of workers) is not waited for.
    log::shutdown();
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

}  // namespace

int run(int argc, char** argv) {
    tune_heap();  // before any thread starts
    // Before anything else, and before GTK takes its own options out of argv.
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const auto open_paths = scan_qeb_open_paths(args);
    bool automation = false;
    std::uint16_t file_server_port = kFileServerPort;
    for (const auto& a : args)
        if (a == "--automation") automation = true;
    constexpr std::string_view kPortOption = "--file-server-port=";
    for (const auto& a : args) {
        if (!automation || a.rfind(kPortOption, 0) != 0) continue;
        const std::string_view v = std::string_view(a).substr(kPortOption.size());
        std::uint16_t p = 0;
        if (std::from_chars(v.data(), v.data() + v.size(), p).ec == std::errc() && p != 0) file_server_port = p;
    }

    // The back end: command table, dispatcher, job manager (4 slots), dialogs, pending paths.
    auto events = std::make_shared<PageEvents>();
    auto* dialogs = new GtkDialogService();
    auto* backend = new AppState(events, {.test_commands = automation, .dialogs = dialogs});
    backend->pending_paths.add(open_paths);

    AppConfig config;
    try {
        config = build_config_on_own_thread(&build_app_config);
    } catch (const ConfigBuildFailed& e) {
        std::fprintf(stderr, "QEB-II: the generated application context panicked during its creation: %s\n", e.what());
        end_process(101);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QEB-II: %s\n", e.what());
        end_process(1);
    }

    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "QEB-II: error while building the application: cannot open the display\n");
        end_process(1);
    }
    // GTK set the locale from the environment; numbers are always written the C way.
    std::setlocale(LC_NUMERIC, "C");
    g_set_application_name(config.product_name.c_str());

    // Logging, then the file server: logging first so that a bind failure is in the log; the
    // server before the window, whose page is told the port actually bound (binding does not
    // wait on anything).
    try {
        log::init_from_env();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Failed to setup app: %s\n", e.what());
        end_process(1);
    }
    ShellSettings settings;
    settings.automation = automation;
    settings.invoke_key = new_invoke_key();
    settings.file_server_token = new_file_server_token();
    auto* server = new FileServer({file_server_port, settings.file_server_token, config.origin(),
                                   std::make_shared<FileAccessGate>(program_audio_folders(),
                                                                    &store::referenced_audio_paths)});
    settings.file_server_port = server->start().value_or(file_server_port);
    try {
        settings.data_dir = shell_local_data_dir();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "QEB-II: error while building the application: %s\n", e.what());
        end_process(1);
    }
    settings.cache_dir = cache_dir();

    // Diagnostics of late frames (see main_loop_watch.hpp): standard error, unbuffered.
    if (const auto watch_ms = main_loop_watch_threshold(std::getenv("QEB_MAIN_LOOP_WATCH")))
        watch_main_loop(g_main_context_default(), *watch_ms,
                        [](const LoopStall& s) { std::fprintf(stderr, "%s\n", loop_stall_line(s).c_str()); });

    auto* window = new MainWindow(config, settings, backend->dispatcher, events);
    window->open([dialogs] {
        dialogs->shut_down();
        gtk_main_quit();
    });

    gtk_main();
    // The window is gone: take no more commands, and let saves already under way land while they
    // make progress (the window said "Saving…" while it waited for them); a stalled one is given up.
    if (!backend->dispatcher.close(bridge::kSaveStallLimit))
        log::error("[qeb:shell] the program ended while a save was still running: no progress for " +
                   std::to_string(bridge::kSaveStallLimit.count()) + " s");
    end_process(0);
}

}  // namespace qeb::app
