/*
 * Shows GTK file choosers for worker threads and returns the chosen paths. Each picker of the
 * service builds a heap request, posts it to the GTK thread and blocks on a future, which the
 * dialog's response fills, or show_dialog itself once the service is closed. State shared by the
 * service and its requests tracks the open dialogs. A separate save dialog stays on the GTK thread
 * and answers through a callback.
 */
#include "shell/gtk_dialogs.hpp"

#include <gtk/gtk.h>

#include <future>
#include <mutex>
#include <set>

#include "core/error.hpp"
#include "core/paths.hpp"
#include "shell/main_thread.hpp"

namespace qeb::shell {

// Held by the service and by each request in flight, so a dialog that outlives the service object
// still has a valid mutex and set.
struct GtkDialogService::Shared {
    std::mutex m;
    bool closed = false;
    std::set<GtkWidget*> open;
};

namespace {

// Has one owner at a time: the calling worker, then the posted task, then the response handler,
// which deletes it. When the service is closed, show_dialog deletes it instead.
struct Request {
    std::shared_ptr<GtkDialogService::Shared> shared;
    GtkFileChooserAction action;
    std::string title;
    std::string accept_label;
    std::string suggested_name;
    std::vector<DialogFilter> filters;
    std::optional<std::string> start_folder;
    bool multiple = false;
    std::promise<std::vector<std::string>> answer;
};

void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
    for (const auto& f : filters) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, f.name.c_str());
        for (const auto& pattern : filter_patterns(f)) gtk_file_filter_add_pattern(filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Common settings of every Save dialog.
void prepare_save_chooser(GtkFileChooser* chooser, const std::string& suggested_name) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!suggested_name.empty()) gtk_file_chooser_set_current_name(chooser, suggested_name.c_str());
}

// A response other than accept, closing the window included, leaves `chosen` empty, which the
// pickers report as cancelled. The request is gone before the dialog is destroyed, so later steps
// must not touch `req`.
void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* req = static_cast<Request*>(data);
    std::vector<std::string> chosen;
    if (response == GTK_RESPONSE_ACCEPT) {
        GSList* names = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
        for (GSList* n = names; n; n = n->next) {
            chosen.push_back(lossy_utf8(static_cast<const char*>(n->data)));
            g_free(n->data);
        }
        g_slist_free(names);
    }
    {
        // The dialog leaves the set before it is destroyed, or shut_down could respond to a dead
        // widget. The lock ends here because deleting the request may free the mutex.
        std::lock_guard lk(req->shared->m);
        req->shared->open.erase(GTK_WIDGET(dialog));
    }
    req->answer.set_value(std::move(chosen));
    delete req;
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void show_dialog(Request* req) {
    std::unique_lock lk(req->shared->m);
    if (req->shared->closed) {
        // Unlocked before the delete, because the request may hold the last reference to the mutex
        // that `lk` would otherwise release afterwards.
        lk.unlock();
        req->answer.set_value({});
        delete req;
        return;
    }
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(req->title.c_str(), nullptr, req->action, "_Cancel", GTK_RESPONSE_CANCEL,
                                    req->accept_label.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    // The `closed` check and this insertion share one lock, so shut_down either finds the dialog
    // in the set or has already made the request answer empty.
    req->shared->open.insert(dialog);
    lk.unlock();
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    if (req->action == GTK_FILE_CHOOSER_ACTION_SAVE) prepare_save_chooser(chooser, req->suggested_name);
    gtk_file_chooser_set_select_multiple(chooser, req->multiple);
    if (req->start_folder) gtk_file_chooser_set_current_folder(chooser, req->start_folder->c_str());
    add_filters(chooser, req->filters);
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), req);
    gtk_window_present(GTK_WINDOW(dialog));
}

std::vector<std::string> run_on_gtk_thread(std::unique_ptr<Request> req) {
    // Waiting on the thread that runs the default context would block the very loop that has to
    // show the dialog, so this throws instead.
    if (g_main_context_is_owner(g_main_context_default()))
        throw Error("A dialog was requested on the window's own thread");
    // The future is taken first, since the GTK thread may delete the request as soon as it is
    // posted. The lambda holds a raw pointer because std::function needs a copyable callable.
    auto answer = req->answer.get_future();
    post_to_main([r = req.release()] { show_dialog(r); });
    return answer.get();
}

std::unique_ptr<Request> make_request(const std::shared_ptr<GtkDialogService::Shared>& shared,
                                      GtkFileChooserAction action, const std::string& title, const char* default_title,
                                      const char* accept) {
    auto req = std::make_unique<Request>();
    req->shared = shared;
    req->action = action;
    req->title = title.empty() ? default_title : title;
    req->accept_label = accept;
    return req;
}

}  // namespace

GtkDialogService::GtkDialogService() : shared_(std::make_shared<Shared>()) {}
GtkDialogService::~GtkDialogService() = default;

std::optional<std::string> GtkDialogService::save_file(const SaveDialogOptions& o) {
    auto req = make_request(shared_, GTK_FILE_CHOOSER_ACTION_SAVE, o.title, "Save File", "_Save");
    req->suggested_name = o.suggested_name;
    req->filters = o.filters;
    req->start_folder = o.start_folder;
    auto chosen = run_on_gtk_thread(std::move(req));
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

std::optional<std::string> GtkDialogService::pick_folder(const FolderDialogOptions& o) {
    auto req = make_request(shared_, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, o.title, "Select Folder", "_Select");
    req->start_folder = o.start_folder;
    auto chosen = run_on_gtk_thread(std::move(req));
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
}

std::vector<std::string> GtkDialogService::pick_files(const OpenFilesDialogOptions& o) {
    auto req =
        make_request(shared_, GTK_FILE_CHOOSER_ACTION_OPEN, o.title, o.multiple ? "Open Files" : "Open File", "_Open");
    req->filters = o.filters;
    req->start_folder = o.start_folder;
    req->multiple = o.multiple;
    return run_on_gtk_thread(std::move(req));
}

void ask_save_path(GtkWindow* parent, const std::string& suggested_name,
                   std::function<void(std::optional<std::string>)> done) {
    // Shared by the "response" and "destroy" handlers below; whichever comes first gives the
    // answer, and the later one is ignored.
    struct Ask {
        std::function<void(std::optional<std::string>)> done;
        bool answered = false;
        void answer(std::optional<std::string> path) {
            if (answered) return;
            // Set before `done` runs, so a callback that itself destroys the dialog does not cause
            // a second answer.
            answered = true;
            done(std::move(path));
        }
    };
    GtkWidget* dialog = gtk_file_chooser_dialog_new("Save File", parent, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                    GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    prepare_save_chooser(chooser, suggested_name);
    auto* ask = new Ask{std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         std::optional<std::string> path;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                                 path = name;
                                 g_free(name);
                             }
                         }
                         static_cast<Ask*>(data)->answer(std::move(path));
                         // This emits "destroy", whose handler calls answer again without effect;
                         // the closure's notify then frees `ask`, so it must not be used after
                         // this.
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     ask);
    // Also when the dialog goes without an answer (its window closed first): the caller is never
    // left waiting.
    g_signal_connect_data(
        dialog, "destroy",
        G_CALLBACK(+[](GtkWidget*, gpointer data) { static_cast<Ask*>(data)->answer(std::nullopt); }), ask,
        +[](gpointer data, GClosure*) { delete static_cast<Ask*>(data); }, static_cast<GConnectFlags>(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

void GtkDialogService::shut_down() {
    std::set<GtkWidget*> open;
    {
        std::lock_guard lk(shared_->m);
        shared_->closed = true;
        // Copied because gtk_dialog_response runs on_response before returning, and that locks the
        // mutex and erases from the set. Looping over the original under the lock would deadlock.
        open = shared_->open;
    }
    for (GtkWidget* d : open) gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
}

}  // namespace qeb::shell
