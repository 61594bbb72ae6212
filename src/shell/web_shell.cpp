/*
 * Runs the application's window: a GTK top-level with one WebKit view whose page comes from
 * embedded assets over a custom URI scheme. The page calls in through a script message channel
 * guarded by a per-run key; shell services are answered at once, other commands go to the
 * dispatcher and their replies are brought back to the GTK thread. Events travel the other way
 * through a locked queue that the GTK thread drains. Large arguments arrive ahead of their call as
 * a request body and are claimed by ticket. The signal handlers share one Impl through a bare
 * pointer, so it must outlive the widgets they are connected to.
 */
#include "shell/web_shell.hpp"

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include <fmt/format.h>

#include "bridge/dispatcher.hpp"
#include "shell/args_upload.hpp"
#include "core/files.hpp"
#include "core/json.hpp"
#include "core/log.hpp"
#include "core/memory.hpp"
#include "core/os_error.hpp"
#include "core/paths.hpp"
#include "shell/asset_resolver.hpp"
#include "shell/compositing.hpp"
#include "shell/file_server.hpp"
#include "shell/gtk_dialogs.hpp"
#include "shell/main_loop_watch.hpp"
#include "shell/main_thread.hpp"
#include "shell/page_bridge.hpp"
#include "shell/uri_list.hpp"

namespace qeb::shell {
namespace {

constexpr const char* kChannel = "qeb";
// Keyless requests are held unanswered (an answer would be a reply); at most this many, the
// oldest released first, and all of them when the page changes.
constexpr std::size_t kMaxHeldKeyless = 64;

// Takes the property only if it is already a string: a number or an object from the page counts as
// missing and is not converted. The JSC value and the allocated C string are both released here,
// and the result holds its own copy.
std::optional<std::string> string_property(JSCValue* object, const char* name) {
    if (!jsc_value_is_object(object)) return std::nullopt;
    JSCValue* v = jsc_value_object_get_property(object, name);
    std::optional<std::string> out;
    if (v && jsc_value_is_string(v)) {
        gchar* s = jsc_value_to_string(v);
        out = s;
        g_free(s);
    }
    if (v) g_object_unref(v);
    return out;
}

// One reply handle of the page, kept until the answer is ready (possibly on another thread).
struct PendingReply {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    // Takes a reference on both objects, since the answer may come long after the message handler
    // has returned. The destructor drops them, which is why copying is disabled: a copy would
    // release them a second time.
    PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
        : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
    ~PendingReply() {
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    // GTK thread. The page's shim turns {ok, value | error} into resolve / reject-with-text.
    // Answering a page that was reloaded meanwhile is harmless: the answer goes nowhere. Only the
    // first answer counts, and one that cannot be built (no memory for a huge reply) still
    // rejects the page's promise instead of leaving it waiting.
    void answer(bool ok, const std::string& text) noexcept {
        if (answered) return;
        // Set before the reply is built, so a failure further down still counts as the one answer
        // and a later call does nothing.
        answered = true;
        // The limit is 64 << 10 = 65,536 bytes; the label tells large replies from small ones.
        LoopSection section(text.size() >= (64 << 10) ? "reply of 64 KB or more" : "reply");
        try {
            JSCValue* v = reply_value(context, ok, text);
            webkit_script_message_reply_return_value(reply, v);
            g_object_unref(v);
            release_freed_memory_after(text.size());  // the envelope's copy of a big reply
        } catch (const std::exception& e) {
            log::error(fmt::format("[qeb:shell] a reply could not be handed to the page: {}", e.what()));
            webkit_script_message_reply_return_error_message(reply, "the reply could not be handed to the page");
        }
    }

    bool answered = false;
};

nlohmann::json size_json(int w, int h) { return {{"width", w}, {"height", h}}; }
nlohmann::json point_json(int x, int y) { return {{"x", x}, {"y", y}}; }

// GDK 3 reports monitor geometry in logical pixels, so position and size are multiplied by the
// scale factor: 1920x1080 at scale 2 becomes 3840x2160. No monitor gives JSON null, and a monitor
// without a model name gets a null "name".
nlohmann::json monitor_json(GdkMonitor* m) {
    if (!m) return nullptr;
    GdkRectangle geo;
    gdk_monitor_get_geometry(m, &geo);
    const int scale = gdk_monitor_get_scale_factor(m);
    const char* model = gdk_monitor_get_model(m);
    return {{"name", model ? nlohmann::json(model) : nlohmann::json(nullptr)},
            {"position", point_json(geo.x * scale, geo.y * scale)},
            {"size", size_json(geo.width * scale, geo.height * scale)},
            {"scaleFactor", static_cast<double>(scale)}};
}

ServiceOutcome ok(const nlohmann::json& v) { return {true, write_json(v)}; }

// A failure is logged and goes no further: the page is not told that its link did not open.
void open_in_browser(const std::string& uri) {
    if (const int err = open_with_desktop(uri))
        log::warn(fmt::format("[qeb:shell] could not open a link in the browser: {}", os_error_text(err)));
}

// The name offered in the Save dialog: the last path segment of what the page suggested (never
// a path of its choosing), or "download" when nothing usable is left.
std::string download_file_name(const char* suggested) {
    std::string name = suggested ? suggested : "";
    // Both separators count, so "a/b\c.txt" gives "c.txt". A trailing one, as in "dir/", leaves an
    // empty name, which falls back to "download".
    const auto cut = name.find_last_of("/\\");
    if (cut != std::string::npos) name.erase(0, cut + 1);
    if (name == "." || name == ".." || name.empty()) return "download";
    return name;
}

}  // namespace

// ---- events -------------------------------------------------------------------------------

void PageEvents::emit(std::string_view event, std::string json_payload) {
    std::lock_guard lk(m_);
    queue_.emplace_back(std::string(event), std::move(json_payload));
    // One posted drain serves a whole burst: while scheduled_ is set, further events just join the
    // queue and keep their order.
    if (scheduled_) return;
    scheduled_ = true;
    // The mutex is still held here and drain() takes the same one, so this relies on post_to_main
    // queuing the call and not running it on the spot. The lambda captures a bare `this`, so the
    // object must live until the call has run.
    post_to_main([this] { drain(); });
}

// view_ is not covered by the mutex, so attach and detach belong on the GTK thread, where drain()
// reads it.
void PageEvents::attach(WebKitWebView* view) { view_ = view; }
void PageEvents::detach() { view_ = nullptr; }

void PageEvents::drain() {
    std::deque<std::pair<std::string, std::string>> batch;
    {
        // The queue is swapped out and the flag cleared under one lock. An event emitted during
        // delivery therefore schedules a drain of its own, and emitting threads do not wait while
        // the page is being called.
        std::lock_guard lk(m_);
        batch.swap(queue_);
        scheduled_ = false;
    }
    // Events taken while no view is attached are discarded, not kept for a later one.
    if (!view_) return;
    LoopSection section("page events");
    for (auto& [event, payload] : batch) {
        // GVariant strings must be valid UTF-8. With an explicit length g_utf8_validate also
        // rejects NUL bytes, so the c_str() calls below cannot cut a text short. A bad event is
        // dropped alone and the rest of the batch still goes out.
        if (!g_utf8_validate(event.data(), static_cast<gssize>(event.size()), nullptr) ||
            !g_utf8_validate(payload.data(), static_cast<gssize>(payload.size()), nullptr)) {
            log::error(fmt::format("[qeb:shell] event {} dropped: its text is not valid UTF-8", lossy_utf8(event)));
            continue;
        }
        // Passed as arguments, never pasted into source: the page parses the payload text.
        GVariantBuilder b;
        g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
        g_variant_builder_add(&b, "{sv}", "e", g_variant_new_string(event.c_str()));
        g_variant_builder_add(&b, "{sv}", "p", g_variant_new_string(payload.c_str()));
        // The script tests for the dispatch function because a page that is still loading may not
        // have defined it; such an event is lost without an error. The -1 marks the script as
        // NUL-terminated, and no callback is given, so the outcome of the call is not looked at.
        webkit_web_view_call_async_javascript_function(
            view_, "if (window.__QEB_DISPATCH__) window.__QEB_DISPATCH__(e, p);", -1, g_variant_builder_end(&b),
            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

// ---- the window ---------------------------------------------------------------------------

struct MainWindow::Impl : ServiceHost {
    // The configuration and the dispatcher are held by reference and must outlive the window.
    const AppConfig& config;
    ShellSettings settings;
    bridge::Dispatcher& dispatcher;
    std::shared_ptr<PageEvents> events;
    std::function<void()> on_closed;

    // Plain pointers into GTK's widget tree. The "destroy" handler sets window and view back to
    // null, and callbacks that can still run afterwards test for that.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* ucm = nullptr;
    // The state last reported by "window-state-event"; the is_maximized family of queries and the
    // maximize toggle read it.
    GdkWindowState window_state = static_cast<GdkWindowState>(0);
    std::deque<std::unique_ptr<PendingReply>> held_keyless;
    // Decompressed assets, keyed by the address of the embedded entry. The map holds one reference
    // to each, dropped in the destructor.
    std::unordered_map<const EmbeddedAsset*, GBytes*> asset_cache;
    // Argument texts whose call has not come yet, each waiting under its ticket.
    ArgsStash args_stash;
    // Cancelled when the window goes: body reads still under way then answer nobody.
    GCancellable* uploads = g_cancellable_new();
    // The drag whose paths have arrived but are not delivered yet. It is compared with the context
    // of a drop and not dereferenced, so no reference is held.
    GdkDragContext* drag = nullptr;
    std::vector<std::string> drag_paths;
    // Set when the drop came before its data; the arrival of the data then delivers it.
    bool drop_waiting = false;
    bool saving = false;  // the window waits for saves under way before it closes
    std::optional<LoopSection> drawing;  // the page's view being drawn, when the loop is watched

    Impl(const AppConfig& c, ShellSettings s, bridge::Dispatcher& d, std::shared_ptr<PageEvents> e)
        : config(c), settings(std::move(s)), dispatcher(d), events(std::move(e)) {}

    ~Impl() override {
        // Cancelled reads report back later from the main loop, when this object may be gone. The
        // cancelled branch of on_upload_read therefore uses the request alone and stays off
        // `impl`; code added there must do the same.
        g_cancellable_cancel(uploads);
        g_object_unref(uploads);
        for (auto& [asset, bytes] : asset_cache) g_bytes_unref(bytes);
    }

    // -- app scheme --
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        LoopSection section("app scheme request");
        if (is_args_upload_uri(webkit_uri_scheme_request_get_uri(request), impl->config.origin()))
            impl->take_args_upload(request);
        else
            impl->serve_asset(request);
    }

    // Sends a status with a plain-text body, for upload tickets as well as refusals, so the page
    // can read the reason. g_bytes_new copies the text, so the caller's string may go as soon as
    // this returns.
    static void finish_with_text(WebKitURISchemeRequest* request, int status, const std::string& text) {
        GBytes* bytes = g_bytes_new(text.data(), text.size());
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(text.size()));
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, "text/plain; charset=utf-8");
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    // -- large arguments (see args_upload.hpp) --
    struct Upload {
        // State of one body read. While a read is pending its callback data owns this object;
        // on_upload_read takes it back and gives it up again when another step follows.
        Impl* impl;
        WebKitURISchemeRequest* request;
        GInputStream* body_stream;
        // The length announced in the request's header, or none; it decides between one exact read
        // and growing steps.
        std::optional<std::uint64_t> declared;
        std::string body;
        // Bytes received so far. During a step `body` is longer than this, because it has been
        // enlarged to make room for the bytes asked for.
        std::size_t filled = 0;
        ~Upload() {
            g_object_unref(body_stream);
            g_object_unref(request);
        }
    };

    // Gathers what the request says about itself and leaves the judgement to check_args_upload. A
    // refusal is answered with the verdict's own status and text before any of the body is read.
    void take_args_upload(WebKitURISchemeRequest* request) {
        SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
        const auto header = [headers](std::string_view name) -> std::optional<std::string_view> {
            // A string_view need not end in NUL, so the name is copied for libsoup. An absent
            // header stays distinct from an empty one, which lets the check tell the two apart.
            const char* v = headers ? soup_message_headers_get_one(headers, std::string(name).c_str()) : nullptr;
            return v ? std::optional<std::string_view>(v) : std::nullopt;
        };
        ArgsUploadRequest judged;
        const char* method = webkit_uri_scheme_request_get_http_method(request);
        judged.method = method ? method : "";
        judged.uri = webkit_uri_scheme_request_get_uri(request);
        judged.origin = header("Origin");
        judged.referer = header("Referer");
        judged.key = header(kArgsKeyHeader);
        judged.length = header(kArgsLengthHeader);
        // The null test matters once the window is destroyed: a request that belongs to no view
        // would otherwise equal the cleared pointer.
        judged.from_app_view = view && webkit_uri_scheme_request_get_web_view(request) == view;
        const auto verdict = check_args_upload(judged, config.origin(), settings.invoke_key);
        if (!verdict.take) {
            log::warn(fmt::format("[qeb:shell] a call's arguments were refused ({})", verdict.text));
            finish_with_text(request, verdict.status, verdict.text);
            return;
        }
        GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
        if (!stream) {
            finish_with_text(request, 400, "Bad Request: no arguments were sent");
            return;
        }
        // The request is referenced because it is answered after this handler has returned.
        auto* upload = new Upload{this, WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                  G_INPUT_STREAM(g_object_ref(stream)), verdict.length, {}, 0};
        read_upload(upload);
    }

    // Reads the body on the GTK thread's loop, never blocking it: in one step when its length was
    // declared (one byte more, to tell a longer body), else in steps of at least what has come so
    // far. One byte over the limit tells a body too large.
    static void read_upload(Upload* upload) {
        constexpr std::size_t kFirstStep = 1 << 20;
        constexpr auto kMax = static_cast<std::size_t>(kMaxArgsUploadBytes);
        // A declared length of 500 asks for 501 bytes, so a matching body comes back one short and
        // is known to have ended. Without a length the steps are 1, 1, 2 and 4 MiB and so on,
        // doubling the buffer so that a large body is not copied over and over. The cap lets
        // `filled` pass the limit by one byte at most.
        const std::size_t step = upload->declared
                                     ? static_cast<std::size_t>(*upload->declared) + 1 - upload->filled
                                     : std::min(kMax + 1 - upload->filled, std::max(kFirstStep, upload->filled));
        // The stream writes straight into this buffer, so `body` must not be resized or moved
        // until the read has reported back.
        upload->body.resize(upload->filled + step);
        g_input_stream_read_all_async(upload->body_stream, upload->body.data() + upload->filled, step,
                                      G_PRIORITY_DEFAULT, upload->impl->uploads, &Impl::on_upload_read, upload);
    }

    static void on_upload_read(GObject* source, GAsyncResult* result, gpointer data) {
        LoopSection section("arguments read");
        // Ownership comes back from the pending read, so the early returns below free the upload,
        // and with it the reference to the request.
        std::unique_ptr<Upload> upload(static_cast<Upload*>(data));
        GError* error = nullptr;
        gsize n = 0;
        if (!g_input_stream_read_all_finish(G_INPUT_STREAM(source), result, &n, &error)) {
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                webkit_uri_scheme_request_finish_error(upload->request, error);  // the window is gone
            } else {
                log::warn(fmt::format("[qeb:shell] a call's arguments could not be read: {}", error->message));
                finish_with_text(upload->request, 500, fmt::format("The arguments could not be read: {}", error->message));
            }
            g_error_free(error);
            return;
        }
        // The size of this step: `body` was enlarged by it before the read, and `filled` has not
        // moved yet.
        const std::size_t asked = upload->body.size() - upload->filled;
        upload->filled += n;
        if (upload->filled > kMaxArgsUploadBytes) {
            finish_with_text(upload->request, 413, args_too_large_text(kMaxArgsUploadBytes));
            return;
        }
        // A declared body is read in one step, so the count is final here. With 500 declared, 501
        // bytes mean a longer body and 480 a shorter one.
        if (upload->declared && upload->filled != *upload->declared) {
            finish_with_text(upload->request, 400, std::string(kArgsLengthMismatchText));
            return;
        }
        // g_input_stream_read_all_async falls short of the request only at the end of the stream,
        // so a full step means there may be more. A declared body that passed the test above is
        // one byte short and goes straight on.
        if (n == asked) {  // not at the end yet
            read_upload(upload.release());
            return;
        }
        // Cuts off the unfilled tail of the last step; without this the stashed JSON would end in
        // NUL bytes.
        upload->body.resize(upload->filled);
        Impl* impl = upload->impl;
        // The ticket goes back as the response body, and the page names it in the call that
        // follows, where handle_message trades it for the text. The log line counts with `filled`
        // because the body has been moved away by then.
        if (auto ticket = impl->args_stash.put(std::move(upload->body))) {
            log::info(fmt::format("[qeb:shell] arguments of {} bytes came by the body road", upload->filled));
            finish_with_text(upload->request, 200, *ticket);
        } else {
            finish_with_text(upload->request, 413,
                             "The application holds too many arguments of calls not yet made; try again");
        }
    }

    void serve_asset(WebKitURISchemeRequest* request) {
        const std::string uri = webkit_uri_scheme_request_get_uri(request);
        const std::string origin = config.origin();
        // The same rule as is_own_origin: after the origin comes nothing, "/", "?" or "#". A plain
        // prefix test would also serve a longer host that begins with the same letters.
        const bool ours = uri == origin || uri.rfind(origin + "/", 0) == 0 || uri.rfind(origin + "?", 0) == 0 ||
                          uri.rfind(origin + "#", 0) == 0;
        const char* path = webkit_uri_scheme_request_get_path(request);
        const EmbeddedAsset* asset = ours ? find_app_asset(path ? path : "", settings.automation) : nullptr;
        GBytes* bytes = nullptr;
        if (asset) {
            // An asset is decompressed on its first request and then kept for the life of this
            // object. The cache owns the reference, so `bytes` is borrowed here and not released
            // below. A failed decompression is not stored, and the next request tries again.
            auto it = asset_cache.find(asset);
            if (it != asset_cache.end()) {
                bytes = it->second;
            } else if (auto raw = decompress_asset(*asset)) {
                bytes = g_bytes_new(raw->data(), raw->size());
                asset_cache.emplace(asset, bytes);
            }
        }
        // A foreign address, an unknown path and a failed decompression all end here, as "Not
        // found".
        if (!bytes) {
            GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found");
            webkit_uri_scheme_request_finish_error(request, err);
            g_error_free(err);
            return;
        }
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
        webkit_uri_scheme_response_set_status(response, 200, nullptr);
        webkit_uri_scheme_response_set_content_type(response, asset->mime);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }

    // -- command bridge --
    static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer self) {
        static_cast<Impl*>(self)->handle_message(value, reply);
        // TRUE tells WebKit that the reply is dealt with here, possibly later, through the
        // reference PendingReply has taken.
        return TRUE;
    }

    // A message carries the key in "k", the command name in "c" and either JSON arguments in "a"
    // or a ticket for uploaded ones in "b", with an optional "r" beside the ticket. The key is
    // checked before any other field is read. Service calls are answered before this returns,
    // commands from the dispatcher's callback.
    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply) {
        auto pending = std::make_unique<PendingReply>(reply, jsc_value_get_context(value));
        const auto key = string_property(value, "k");
        if (!key || !constant_time_equal(*key, settings.invoke_key)) {
            g_printerr("qeb: a request without this run's invoke key was dropped\n");
            held_keyless.push_back(std::move(pending));
            // A 65th held request pushes out the oldest, whose destructor releases the handle
            // without answering.
            if (held_keyless.size() > kMaxHeldKeyless) held_keyless.pop_front();
            return;
        }
        const auto name = string_property(value, "c");
        std::optional<LoopSection> section;
        // The label is put together only while the loop is watched, so an ordinary call does not
        // pay for it.
        if (main_loop_watched()) section.emplace("call " + name.value_or("?"));
        auto args = string_property(value, "a");
        std::string raw_key;
        // Inline arguments win: a ticket is looked at only when "a" is missing.
        if (name && !args) {
            // Large arguments came ahead by the body road; the call names them by ticket, and the
            // member whose JSON text travelled unescaped, if any.
            if (const auto ticket = string_property(value, "b")) {
                args = args_stash.take(*ticket);
                // This happens, for instance, when a new page has committed since the upload and
                // the stash was emptied. Answering settles the page's promise, which would
                // otherwise stay open.
                if (!args) {
                    pending->answer(false, args_ticket_unknown_text(*name));
                    return;
                }
                if (auto raw = string_property(value, "r")) raw_key = std::move(*raw);
            }
        }
        if (!name || !args) {
            pending->answer(false, "malformed request: a command name and JSON arguments are needed");
            return;
        }
        // Names that begin with "plugin:" end here, permitted or not, so a command registered with
        // the dispatcher under such a name could not be reached from the page.
        if (is_service_call(*name)) {
            const auto out = call_service(config, *this, *name, *args);
            pending->answer(out.ok, out.text);
            return;
        }
        // The dispatcher's callback and the lambda it may post to the main loop both need the
        // handle, so it moves from a single owner to a shared one; the last holder releases it.
        std::shared_ptr<PendingReply> shared(std::move(pending));
        // Moved, not copied: a whole word list is megabytes, and this is the window's thread.
        dispatcher.dispatch(
            *name, std::move(*args),
            [shared](bool ok, std::string text) {
                // WebKit and GTK calls belong on the GTK thread, but a command may finish on
                // another. The thread that owns the default main context answers directly; any
                // other posts the answer there, moving the text along so that a large reply is not
                // copied.
                if (g_main_context_is_owner(g_main_context_default())) {
                    shared->answer(ok, text);
                } else {
                    post_to_main([shared, ok, text = std::move(text)] { shared->answer(ok, text); });
                }
            },
            std::move(raw_key));
    }

    // -- navigation lock --
    bool is_own_origin(std::string_view uri) const {
        const std::string origin = config.origin();
        if (uri == origin) return true;
        if (uri.size() > origin.size() && uri.substr(0, origin.size()) == origin) {
            const char next = uri[origin.size()];
            return next == '/' || next == '?' || next == '#';
        }
        return false;
    }

    bool is_app_uri(std::string_view uri) const {
        // Subframes of the page's own making; they share its origin.
        return is_own_origin(uri) || uri == "about:blank" || uri == "about:srcdoc";
    }

    // Content the page made itself and may hand to the user as a file: its own blobs, data: URLs
    // and the app scheme. Blobs of any other origin are not the page's.
    bool is_own_content(std::string_view uri) const {
        // A blob URL carries its creator's origin after the five characters of "blob:", so the
        // rest is tested like an ordinary address.
        if (uri.rfind("blob:", 0) == 0) return is_own_origin(uri.substr(5));
        return uri.rfind("data:", 0) == 0 || is_own_origin(uri);
    }

    // Decides what the view may load. App addresses stay in the view, the page's own blobs and
    // data: URLs become downloads, and other navigations are ignored, http(s) links among them
    // being handed to the browser first. TRUE means the decision was settled here; FALSE leaves it
    // to WebKit's default handling.
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
            // What the view cannot show becomes a download, but only for the app's own content.
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            if (webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
            const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
            if (uri && impl->is_own_content(uri))
                webkit_policy_decision_download(decision);
            else
                webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        // The cast to a navigation decision below is valid for these two types, so other types
        // must leave before it.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* nav =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(nav));
        // A request for a new window fails this test even for an app address, and the download
        // test below as well. The program has one view, so such a request is ignored unless it is
        // a web link.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && impl->is_app_uri(uri)) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // The page never shows its own blobs or data: URLs in place of itself; going to one is how
        // it hands over a file (an <a download> click), so it becomes a download.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && impl->is_own_content(uri)) {
            webkit_policy_decision_download(decision);
            return TRUE;
        }
        const bool web_link = uri.rfind("http://", 0) == 0 || uri.rfind("https://", 0) == 0;
        // Without a click or key press behind it a web link is just dropped, so a script or a
        // redirect cannot open browser pages by itself.
        if (web_link && webkit_navigation_action_is_user_gesture(nav)) open_in_browser(uri);
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    // -- downloads --
    static void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        const char* uri = webkit_uri_request_get_uri(webkit_download_get_request(download));
        // A second check after on_decide_policy: the signal comes from the context and so also
        // covers downloads that did not pass through a policy decision. The test for a null view
        // keeps a download that belongs to no view from matching a window already closed.
        if (!impl->view || webkit_download_get_web_view(download) != impl->view || !uri || !impl->is_own_content(uri)) {
            log::warn("[qeb:shell] a download not started by the app's page was refused");
            webkit_download_cancel(download);
            return;
        }
        // Connected after the check, so a refused download does not bring up a Save dialog.
        g_signal_connect(download, "decide-destination", G_CALLBACK(&Impl::on_decide_destination), self);
        g_signal_connect(
            download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, gpointer) {
                // Cancelling the Save dialog ends in this signal too; that is the user's choice
                // and is not logged as a failure.
                if (!g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER))
                    log::warn(fmt::format("[qeb:shell] a download failed: {}", error->message));
            }),
            nullptr);
    }

    // Answered later, from the Save dialog's response; the window runs on meanwhile.
    static gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        if (!impl->window) {
            webkit_download_cancel(download);
            return TRUE;
        }
        // Keeps the download alive until the dialog is answered. The callback drops this reference
        // on both of its paths, so it has to run exactly once, also when the user cancels.
        g_object_ref(download);
        ask_save_path(GTK_WINDOW(impl->window), download_file_name(suggested),
                      [download](std::optional<std::string> path) {
                          // A cancelled dialog and a path that cannot be written as a URI both
                          // give null here, and both cancel the download.
                          gchar* uri = path ? g_filename_to_uri(path->c_str(), nullptr, nullptr) : nullptr;
                          if (uri) {
                              // The dialog has already asked before replacing a file.
                              webkit_download_set_allow_overwrite(download, TRUE);
                              webkit_download_set_destination(download, uri);
                              g_free(uri);
                          } else {
                              webkit_download_cancel(download);
                          }
                          g_object_unref(download);
                      });
        // TRUE tells WebKit that the destination will be set later; the download waits until then.
        return TRUE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        // A new page: keyless requests and unclaimed arguments of the old one are let go.
        if (event == WEBKIT_LOAD_COMMITTED) {
            static_cast<Impl*>(self)->held_keyless.clear();
            static_cast<Impl*>(self)->args_stash.clear();
        }
    }

    static gboolean on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
        log::error(fmt::format("[qeb:shell] the page's process ended ({}); reloading",
                               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory"));
        // The reload commits a new page, so on_load_changed also lets go of the held requests and
        // argument texts the ended process left behind.
        webkit_web_view_reload(view);
        return FALSE;
    }

    // -- file drops --
    static void on_drag_data_received(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint,
                                      gpointer self) {
        // The data and the drop may come in either order. This handler notes the paths together
        // with their drag context, on_drag_drop notes the drop, and whichever comes second calls
        // deliver_drop.
        auto* impl = static_cast<Impl*>(self);
        GdkAtom target = gtk_selection_data_get_target(data);
        gchar* target_name = gdk_atom_name(target);
        const bool uri_list = std::strcmp(target_name, "text/uri-list") == 0;
        g_free(target_name);
        if (!uri_list) return;
        const guchar* bytes = gtk_selection_data_get_data(data);
        const gint length = gtk_selection_data_get_length(data);
        impl->drag = ctx;
        // GTK reports a failed transfer with a negative length. That gives an empty list, with
        // which deliver_drop resets the state but sends no event.
        impl->drag_paths = bytes && length > 0
                               ? uri_list_to_paths(std::string_view(reinterpret_cast<const char*>(bytes), length))
                               : std::vector<std::string>{};
        if (impl->drop_waiting) impl->deliver_drop();
    }

    static gboolean on_drag_drop(GtkWidget*, GdkDragContext* ctx, gint, gint, guint, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        // The web view asks for the data while the drag moves; if it has not arrived yet, the
        // drop is delivered when it does.
        if (impl->drag == ctx)
            impl->deliver_drop();
        else
            impl->drop_waiting = true;
        return FALSE;  // the page gets its own drop event as well
    }

    void deliver_drop() {
        // Reset before the early return, so a drop without usable paths does not leave the next
        // drag looking as if it had already been dropped.
        drop_waiting = false;
        drag = nullptr;
        if (drag_paths.empty()) return;
        // The event text looks like {"paths":["/tmp/a.qeb","/tmp/b.qeb"]}, in the order of the
        // dropped list.
        nlohmann::json paths = drag_paths;
        events->emit(kFilesDroppedEvent, write_json(nlohmann::json{{"paths", paths}}));
        drag_paths.clear();
    }

    // -- automation --
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
        auto* impl = static_cast<Impl*>(self);
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, impl->config.product_name.c_str());
        webkit_application_info_set_version(info, static_cast<guint64>(impl->config.version.major),
                                            static_cast<guint64>(impl->config.version.minor),
                                            static_cast<guint64>(impl->config.version.patch));
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        // A WebDriver session asks for a view to control; it is given the existing one, not a new
        // one, since the program has a single window.
        g_signal_connect(session, "create-web-view",
                         G_CALLBACK(+[](WebKitAutomationSession*, gpointer s) { return static_cast<Impl*>(s)->view; }),
                         self);
    }

    // -- shell services (ServiceHost) --
    ServiceOutcome window_operation(std::string_view op, const nlohmann::json& args) override {
        // Sizes and positions are GTK's logical pixels times the scale factor: 800x600 at scale 2
        // is reported as 1600x1200. `gw` is null until the window is realized; queries that need
        // it then answer zeros, or null for the current monitor. Both this and webview_operation
        // need living widgets, so they must not be called after "destroy".
        GtkWindow* w = GTK_WINDOW(window);
        GdkWindow* gw = gtk_widget_get_window(window);
        const int scale = gtk_widget_get_scale_factor(window);
        GdkDisplay* display = gtk_widget_get_display(window);
        // Reads the stored state and does not ask GTK, so an answer is as recent as the last
        // "window-state-event".
        auto flag = [&](GdkWindowState s) { return ok((window_state & s) != 0); };
        if (op == "title") return ok(gtk_window_get_title(w) ? gtk_window_get_title(w) : "");
        if (op == "inner_size") {
            GtkAllocation a;
            gtk_widget_get_allocation(window, &a);
            return ok(size_json(a.width * scale, a.height * scale));
        }
        if (op == "outer_size") {
            GdkRectangle r{0, 0, 0, 0};
            // Frame extents include the title bar and borders drawn by the window manager, which
            // the allocation used for "inner_size" leaves out.
            if (gw) gdk_window_get_frame_extents(gw, &r);
            return ok(size_json(r.width * scale, r.height * scale));
        }
        if (op == "inner_position") {
            int x = 0, y = 0;
            if (gw) gdk_window_get_origin(gw, &x, &y);
            return ok(point_json(x * scale, y * scale));
        }
        if (op == "outer_position") {
            GdkRectangle r{0, 0, 0, 0};
            if (gw) gdk_window_get_frame_extents(gw, &r);
            return ok(point_json(r.x * scale, r.y * scale));
        }
        if (op == "scale_factor") return ok(static_cast<double>(scale));
        if (op == "is_fullscreen") return flag(GDK_WINDOW_STATE_FULLSCREEN);
        if (op == "is_maximized") return flag(GDK_WINDOW_STATE_MAXIMIZED);
        if (op == "is_minimized") return flag(GDK_WINDOW_STATE_ICONIFIED);
        if (op == "is_always_on_top") return flag(GDK_WINDOW_STATE_ABOVE);
        if (op == "is_focused") return ok(static_cast<bool>(gtk_window_is_active(w)));
        if (op == "is_visible") return ok(static_cast<bool>(gtk_widget_is_visible(window)));
        if (op == "is_resizable") return ok(static_cast<bool>(gtk_window_get_resizable(w)));
        if (op == "is_decorated") return ok(static_cast<bool>(gtk_window_get_decorated(w)));
        if (op == "is_closable") return ok(static_cast<bool>(gtk_window_get_deletable(w)));
        if (op == "is_enabled") return ok(static_cast<bool>(gtk_widget_is_sensitive(window)));
        // A constant answer; no state of the window is looked at.
        if (op == "is_maximizable" || op == "is_minimizable") return ok(true);
        if (op == "get_all_windows") return ok(nlohmann::json::array({config.window.label}));
        if (op == "theme") {
            gboolean dark = FALSE;
            g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
            return ok(dark ? "dark" : "light");
        }
        if (op == "cursor_position") {
            int x = 0, y = 0;
            GdkSeat* seat = gdk_display_get_default_seat(display);
            // Without a seat or a pointer device the position stays at 0, 0.
            if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
                gdk_device_get_position(pointer, nullptr, &x, &y);
            return ok(point_json(x * scale, y * scale));
        }
        if (op == "available_monitors") {
            nlohmann::json list = nlohmann::json::array();
            for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
            return ok(list);
        }
        // GDK may know no primary monitor, on Wayland for instance; monitor_json then gives null.
        if (op == "primary_monitor") return ok(monitor_json(gdk_display_get_primary_monitor(display)));
        if (op == "current_monitor")
            return ok(monitor_json(gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr));
        if (op == "monitor_from_point") {
            // Coordinates come in scaled up, as the other operations report them, and are divided
            // back for GDK: x = 3000 at scale 2 looks up 1500. A missing or non-numeric coordinate
            // counts as 0.
            const double x =
                args.is_object() && args.value("x", nlohmann::json()).is_number() ? args["x"].get<double>() : 0;
            const double y =
                args.is_object() && args.value("y", nlohmann::json()).is_number() ? args["y"].get<double>() : 0;
            return ok(monitor_json(
                gdk_display_get_monitor_at_point(display, static_cast<int>(x / scale), static_cast<int>(y / scale))));
        }
        if (op == "internal_toggle_maximize") {
            // The stored state changes when the window system reports it, not when the request is
            // made, so a second toggle sent before that repeats the first one's request.
            if (window_state & GDK_WINDOW_STATE_MAXIMIZED)
                gtk_window_unmaximize(w);
            else
                gtk_window_maximize(w);
            return {true, "null"};
        }
        // Reached when the permission set names an operation that has no branch above.
        return {false, "plugin:window|" + std::string(op) + " is not supported"};
    }

    // The position is the view's place within the window and not on the screen, scaled in the same
    // way as the figures of window_operation.
    ServiceOutcome webview_operation(std::string_view op, const nlohmann::json&) override {
        const int scale = gtk_widget_get_scale_factor(GTK_WIDGET(view));
        GtkAllocation a;
        gtk_widget_get_allocation(GTK_WIDGET(view), &a);
        // The nested braces make an array of one object, [{"label":…,"windowLabel":…}]; view and
        // window share one label. Fewer braces could turn it into an array of pairs.
        if (op == "get_all_webviews")
            return ok(nlohmann::json::array({{{"label", config.window.label}, {"windowLabel", config.window.label}}}));
        if (op == "webview_position") return ok(point_json(a.x * scale, a.y * scale));
        if (op == "webview_size") return ok(size_json(a.width * scale, a.height * scale));
        if (op == "internal_toggle_devtools") {
            WebKitSettings* s = webkit_web_view_get_settings(view);
            if (!webkit_settings_get_enable_developer_extras(s)) return {false, "developer tools are not enabled"};
            WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
            // An inspector in a window of its own is not attached but does have a web view, so
            // both are asked before deciding whether to close or to show it.
            if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
                webkit_web_inspector_close(inspector);
            else
                webkit_web_inspector_show(inspector);
            return {true, "null"};
        }
        return {false, "plugin:webview|" + std::string(op) + " is not supported"};
    }

    void emit_to_page(std::string_view event, std::string payload_json) override {
        events->emit(event, std::move(payload_json));
    }

    // The version of the WebKitGTK library loaded at run time, which may differ from the one the
    // program was built against.
    std::string shell_version() override {
        return fmt::format("{}.{}.{}", webkit_get_major_version(), webkit_get_minor_version(),
                           webkit_get_micro_version());
    }

    // -- building --
    // The user closed the window. With saves still under way it stays open, says "Saving…" in
    // its title and takes no more commands; it closes itself once they have landed, or once
    // they have shown no progress for the stall limit (the end of the program logs that).
    // Never blocks: the GTK thread only looks, ten times a second.
    gboolean hold_close_for_saves() {
        if (saving) return TRUE;  // a second click while waiting changes nothing
        // FALSE lets GTK carry on with the close, which destroys the window; TRUE, returned
        // further down, stops it.
        if (dispatcher.close_step() == bridge::CloseVerdict::Done) return FALSE;
        saving = true;
        gtk_window_set_title(GTK_WINDOW(window), "Saving…");
        log::info("[qeb:shell] window close waits for saves under way");
        // The timer holds a bare Impl pointer and stops itself. If the window is destroyed some
        // other way during the wait, the "destroy" handler has cleared `window`, and the next tick
        // ends the timer without asking the dispatcher.
        g_timeout_add(100, +[](gpointer self) -> gboolean {
            auto* impl = static_cast<Impl*>(self);
            if (!impl->window) return G_SOURCE_REMOVE;
            // Any verdict other than Wait ends the waiting, so giving up on stalled saves closes
            // the window just as finishing them does.
            if (impl->dispatcher.close_step() == bridge::CloseVerdict::Wait) return G_SOURCE_CONTINUE;
            // gtk_widget_destroy sends no "delete-event", so hold_close_for_saves is not asked a
            // second time.
            gtk_widget_destroy(impl->window);
            return G_SOURCE_REMOVE;
        }, this);
        return TRUE;
    }

    // Puts the parts together in the order they depend on each other: the web context with its
    // scheme handler, the content manager with the message channel and bridge script, the view
    // that takes both, and last the window around it. No page is loaded here; open() does that
    // when everything is connected.
    void build() {
        // Named strings keep the c_str() pointers valid throughout the constructor call below.
        const auto data_dir = settings.data_dir.string(), cache_dir = settings.cache_dir.string();
        WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
            "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
        context = webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        // Measured and not taken, for the web process's memory: the document-viewer cache model
        // (no smaller on the proofreader page, the list page about 5 MB larger); two allocator
        // arenas (MALLOC_ARENA_MAX=2: about 10 MB less, but seeks and playback now and then never
        // ran on); the script engine's mini mode (JSC_forceMiniVMMode: about 50 MB less on a
        // 30,000-word hearing, but slower keystrokes and an occasional 250 ms frame); a smaller
        // heap growth between collections alone (JSC_smallHeapGrowthFactor=1.5: the allocation
        // allowed fell from about 88 to 40 MB, yet the anonymous memory while playing was the
        // same within the runs' spread, and more frames took over 50 ms); media buffers in the
        // system allocator instead of WebKit's (WEBKIT_GST_DISABLE_FAST_MALLOC: no smaller while
        // playing). Not to be had: the web process initialises EGL and the GL driver (on a
        // software renderer about 15 MB, LLVM's among it) also with compositing off, and does not
        // start without an EGL driver. What the web process holds: the proofreader benchmark's
        // PROOF_BENCH_SMAPS=1.
        webkit_web_context_register_uri_scheme(context, config.scheme.c_str(), &Impl::on_scheme_request, this, nullptr);
        // Secure gives the page a secure context, as https would, which some web features ask for.
        // CORS-enabled lets the scheme take part in cross-origin requests.
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
        webkit_security_manager_register_uri_scheme_as_secure(security, config.scheme.c_str());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, config.scheme.c_str());
        g_signal_connect(context, "download-started", G_CALLBACK(&Impl::on_download_started), this);
        if (settings.automation) {
            webkit_web_context_set_automation_allowed(context, TRUE);
            g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
        }

        ucm = webkit_user_content_manager_new();
        // The full signal name is "script-message-with-reply-received::qeb". It is connected
        // before the handler is registered, so no message can arrive with nobody listening.
        g_signal_connect(ucm, (std::string("script-message-with-reply-received::") + kChannel).c_str(),
                         G_CALLBACK(&Impl::on_message), this);
        webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kChannel, nullptr);
        const std::string script =
            page_bridge_user_script(settings.invoke_key, settings.file_server_token,
                                    fmt::format("http://127.0.0.1:{}", settings.file_server_port),
                                    config.origin() + std::string(kArgsUploadPath));
        const std::string allow = config.origin() + "/*";
        const gchar* allow_list[] = {allow.c_str(), nullptr};
        // The script text contains the invoke key and the file server token, so it is injected
        // into the top frame alone and only on the app's origin; subframes get neither. Document
        // start puts the bridge in place before the page's own scripts run.
        WebKitUserScript* user_script =
            webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(ucm, user_script);
        webkit_user_script_unref(user_script);

        // The page plays audio itself (the proofreader's player), without a click first.
        WebKitWebsitePolicies* policies =
            webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
        // Context, content manager, policies and the automation flag are construct-only properties
        // of the view, so they have to be ready by now and cannot be changed later.
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", ucm,
                                            "website-policies", policies, "is-controlled-by-automation",
                                            settings.automation ? TRUE : FALSE, nullptr));
        g_object_unref(policies);
        WebKitSettings* s = webkit_web_view_get_settings(view);
        webkit_settings_set_javascript_can_access_clipboard(s, TRUE);
        webkit_settings_set_enable_write_console_messages_to_stdout(s, settings.automation);

        g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
        g_signal_connect(view, "load-changed", G_CALLBACK(&Impl::on_load_changed), this);
        g_signal_connect(view, "web-process-terminated", G_CALLBACK(&Impl::on_web_process_terminated), this);
        // Two handlers bracket the view's own drawing: the first runs before it and opens the
        // section, the one connected "after" closes it and reports the area drawn. Both return
        // FALSE so that drawing goes on as usual.
        if (main_loop_watched()) {
            g_signal_connect(view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                                 static_cast<Impl*>(self)->drawing.emplace("page drawn");
                                 return FALSE;
                             }),
                             this);
            g_signal_connect_after(
                view, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self) -> gboolean {
                    auto* impl = static_cast<Impl*>(self);
                    impl->drawing.reset();
                    GtkAllocation a;
                    gtk_widget_get_allocation(GTK_WIDGET(impl->view), &a);
                    for (const auto& line : note_page_drawn(static_cast<long>(a.width) * a.height))
                        std::fprintf(stderr, "%s\n", line.c_str());
                    return FALSE;
                }),
                this);
        }
        if (config.window.file_drop) {
            g_signal_connect(view, "drag-data-received", G_CALLBACK(&Impl::on_drag_data_received), this);
            g_signal_connect(view, "drag-drop", G_CALLBACK(&Impl::on_drag_drop), this);
        }

        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* w = GTK_WINDOW(window);
        gtk_window_set_title(w, config.window.title.c_str());
        gtk_window_set_default_size(w, config.window.width, config.window.height);
        GdkGeometry hints{};
        hints.min_width = config.window.min_width;
        hints.min_height = config.window.min_height;
        gtk_window_set_geometry_hints(w, nullptr, &hints, GDK_HINT_MIN_SIZE);
        if (config.window.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
        const auto& icon = window_icon_rgba();
        // The pixbuf uses the icon's bytes in place, without a copy or a destroy callback, so
        // window_icon_rgba must return storage that outlives the icon. The row length is 32 pixels
        // of 4 bytes, 128 bytes.
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_data(icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr);
        gtk_window_set_icon(w, pixbuf);
        g_object_unref(pixbuf);
        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));

        g_signal_connect(window, "window-state-event",
                         G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* e, gpointer self) {
                             static_cast<Impl*>(self)->window_state = e->new_window_state;
                             return FALSE;
                         }),
                         this);
        g_signal_connect(window, "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                             return static_cast<Impl*>(self)->hold_close_for_saves();
                         }),
                         this);
        // WebDriver closes a session through the view; that closes the window and so the program.
        // (The end of the program still waits for saves under way; only the title is not shown.)
        g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
        // Events are detached and both pointers cleared before on_closed runs, so the callback and
        // whatever still fires afterwards already find the window closed.
        g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                             auto* impl = static_cast<Impl*>(self);
                             impl->events->detach();
                             impl->view = nullptr;
                             impl->window = nullptr;
                             if (impl->on_closed) impl->on_closed();
                         }),
                         this);
        // From here on drain() has a view to deliver to; events drained earlier have been
        // discarded.
        events->attach(view);
    }
};

// Stores what it is given and creates no widgets yet; those come with open().
MainWindow::MainWindow(const AppConfig& config, ShellSettings settings, bridge::Dispatcher& dispatcher,
                       std::shared_ptr<PageEvents> events)
    : impl_(std::make_unique<Impl>(config, std::move(settings), dispatcher, std::move(events))) {}

// Defined here because the unique_ptr needs the complete Impl to delete it.
MainWindow::~MainWindow() = default;

namespace {

/// The GL renderer of this display, or nothing when no GL context can be made. It asks through a
/// throwaway window that is never shown: a GL context made on the main window would switch all of
/// that window's drawing to GL, which on a software renderer halves the page's frame rate.
std::optional<std::string> gl_renderer() {
    // Realizing a popup creates its GdkWindow without mapping it, which is enough to ask for a GL
    // context.
    GtkWidget* probe = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_widget_realize(probe);
    std::optional<std::string> name;
    GError* err = nullptr;
    GdkGLContext* gl = nullptr;
    if (GdkWindow* gdk_window = gtk_widget_get_window(probe)) gl = gdk_window_create_gl_context(gdk_window, &err);
    if (gl && gdk_gl_context_realize(gl, &err)) {
        gdk_gl_context_make_current(gl);
        // glGetString needs a current context, and the text belongs to the driver, so it is copied
        // into `name` before the context is let go.
        if (const auto* text = reinterpret_cast<const char*>(glGetString(GL_RENDERER))) name = text;
        gdk_gl_context_clear_current();
    }
    // Reached on success and failure alike: g_clear_error accepts an unset error, and the probe
    // window is destroyed either way.
    g_clear_error(&err);
    if (gl) g_object_unref(gl);
    gtk_widget_destroy(probe);
    return name;
}

}  // namespace

// Builds the window, settles compositing, shows the window and loads the start page, in that
// order.
void MainWindow::open(std::function<void()> on_closed) {
    impl_->on_closed = std::move(on_closed);
    impl_->build();
    const auto choice = compositing_choice(std::getenv("QEB_COMPOSITING"));
    // The probe costs a window and a GL context, so it is made for the automatic choice alone; an
    // explicit one is passed on without a renderer name.
    const auto renderer = choice == CompositingChoice::Auto ? gl_renderer() : std::nullopt;
    if (!keep_compositing(choice, renderer)) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(impl_->view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // Said once the main loop runs: logging is set up after the window opens.
        post_to_main([line = fmt::format("[qeb:shell] layer compositing off (GL renderer: {})",
                                         renderer.value_or("not probed"))] { log::info(line); });
    }
    gtk_widget_show_all(impl_->window);
    // The handler is set on the GdkWindow, which exists only once the window is realized, so this
    // has to follow gtk_widget_show_all.
    if (main_loop_watched()) {
        // When the page's updates reach the window and how much they cover (main_loop_watch.hpp).
        gdk_window_set_invalidate_handler(gtk_widget_get_window(impl_->window), +[](GdkWindow*, cairo_region_t* region) {
            std::vector<PageRect> rects;
            for (int i = 0; i < cairo_region_num_rectangles(region); ++i) {
                cairo_rectangle_int_t r;
                cairo_region_get_rectangle(region, i, &r);
                rects.push_back({r.x, r.y, r.width, r.height});
            }
            note_page_invalidated(rects);
        });
    }
    // Loading starts last, so the first page already meets the scheme handler, the bridge script,
    // the navigation rules and the compositing policy.
    webkit_web_view_load_uri(impl_->view, impl_->config.start_url().c_str());
}

// The invoke key is made in the same way as a file server token, so a change to that generator
// changes this key too.
std::string new_invoke_key() { return new_file_server_token(); }

// Builds the object the page's shim receives; the caller owns the returned reference. A command's
// reply that is not valid JSON makes the parse fail and leaves an exception on the context. That
// is cleared, and a fixed error envelope takes its place, so the page's promise is rejected and
// does not hang.
JSCValue* reply_value(JSCContext* context, bool ok, const std::string& text) {
    JSCValue* v = jsc_value_new_from_json(context, reply_envelope(ok, text).c_str());
    if (!v) {
        jsc_context_clear_exception(context);
        v = jsc_value_new_from_json(context, "{\"ok\":false,\"error\":\"invalid reply from the command\"}");
    }
    return v;
}

// On success `text` is JSON already and goes in unchanged: 42 becomes {"ok":true,"value":42}. On
// failure it is plain text and is quoted and escaped as a JSON string.
std::string reply_envelope(bool ok, const std::string& text) {
    std::string envelope;
    if (ok) {
        // The wrapper adds 20 characters, so this room holds the whole envelope and a reply of
        // several megabytes is not reallocated and copied on the way.
        envelope.reserve(text.size() + 24);
        envelope += "{\"ok\":true,\"value\":";
        envelope += text;
        envelope += '}';
    } else {
        envelope = "{\"ok\":false,\"error\":";
        append_json_string(envelope, text);
        envelope += '}';
    }
    return envelope;
}

// Joins the source, "(", the settings as a JSON object and ");", so the source must end as a
// callable expression without a semicolon. Going through write_json quotes and escapes the values,
// which keeps a quote or backslash in one of them from breaking the script.
std::string page_bridge_user_script(std::string_view invoke_key, std::string_view file_server_token,
                                    std::string_view file_server_url, std::string_view args_url) {
    std::string s(page_bridge_source());
    s += "(";
    s += write_json(nlohmann::json{
        {"key", invoke_key}, {"fileServerToken", file_server_token}, {"fileServerUrl", file_server_url},
                                     {"argsUrl", args_url}});
    s += ");\n";
    return s;
}

}  // namespace qeb::shell
