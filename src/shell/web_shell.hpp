#pragma once
// The window: one GTK window holding one web view that shows the embedded front end from the
// app's own scheme, with the command bridge, events to the page, the shell's services, file
// drops and (with --automation) WebDriver control.
//
// Only the app's own page can reach the commands: the page-side bridge, holding this run's
// random invoke key, is injected into the top frame of the app origin only; requests without
// the key are dropped; the view never navigates to another origin (web links go to the
// desktop's browser instead). Large arguments come ahead as request bodies on the app's scheme
// (args_upload.hpp), taken only from this view's own page with the same key.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "jobs/event_sink.hpp"
#include "shell/app_config.hpp"
#include "shell/shell_services.hpp"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _JSCContext JSCContext;
typedef struct _JSCValue JSCValue;

namespace qeb::bridge {
class Dispatcher;
}

namespace qeb::shell {

// Events for the page, from any thread; delivered in the order emitted, on the GTK thread.
// Events sent while no page is loaded are lost.
class PageEvents : public jobs::EventSink {
public:
    void emit(std::string_view event, std::string json_payload) override;
    // GTK thread.
    void attach(WebKitWebView* view);
    void detach();

private:
    void drain();
    std::mutex m_;
    std::deque<std::pair<std::string, std::string>> queue_;
    bool scheduled_ = false;
    WebKitWebView* view_ = nullptr;  // GTK thread only
};

struct ShellSettings {
    bool automation = false;
    std::string invoke_key;
    std::string file_server_token;
    std::uint16_t file_server_port = 0;
    std::filesystem::path data_dir;  // website data (localStorage) of the page
    std::filesystem::path cache_dir;
};

class MainWindow {
public:
    // Everything must outlive the window. GTK thread.
    MainWindow(const AppConfig& config, ShellSettings settings, bridge::Dispatcher& dispatcher,
               std::shared_ptr<PageEvents> events);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // Creates and shows the window and starts loading the page. When the window is closed,
    // `on_closed` runs (GTK thread).
    void open(std::function<void()> on_closed);

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A fresh random invoke key (64 hex digits).
std::string new_invoke_key();

// What the page's side of the bridge receives for one reply: {"ok":true,"value":<reply JSON>}
// or {"ok":false,"error":"<text>"} ...
std::string reply_envelope(bool ok, const std::string& text);
// ... parsed into a JavaScript value on the window's thread (an unparsable reply becomes the
// failure "invalid reply from the command"). Its cost for a large list is measured in
// bench/store.
JSCValue* reply_value(JSCContext* context, bool ok, const std::string& text);

}  // namespace qeb::shell
