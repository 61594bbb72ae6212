// The real GTK dialogs under a virtual display: a worker asks, the GTK thread shows the dialog,
// the test answers it like a user would (name typed, button pressed), the worker gets the path.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "core/error.hpp"
#include "shell/desktop_commands.hpp"
#include "shell/gtk_dialogs.hpp"

namespace fs = std::filesystem;
using namespace qeb;
using namespace qeb::shell;

namespace {

// Runs the GTK loop until `done` or about 10 s have passed.
bool spin_until(const std::function<bool()>& done) {
    // 2000 rounds with a 5 ms sleep make the 10 s, plus the time spent on events. Pending events
    // are handled before each check, and the iteration does not block, so an idle loop still
    // reaches the limit.
    for (int i = 0; i < 2000; ++i) {
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        if (done()) return true;
        g_usleep(5000);
    }
    return false;
}

// Null means no visible file chooser has that title yet, so callers poll this through spin_until.
// The widget is borrowed and stays owned by GTK.
GtkWidget* find_dialog(const char* title) {
    GtkWidget* found = nullptr;
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
        auto* w = GTK_WIDGET(l->data);
        const char* t = gtk_window_get_title(GTK_WINDOW(w));
        // The title may be null, so it is tested before a string is built from it.
        if (GTK_IS_FILE_CHOOSER(w) && gtk_widget_get_visible(w) && t && std::string(t) == title) found = w;
    }
    // Frees only the list cells; the windows in it are not the caller's.
    g_list_free(tops);
    return found;
}

std::vector<std::string> filter_names(GtkFileChooser* chooser) {
    std::vector<std::string> names;
    GSList* filters = gtk_file_chooser_list_filters(chooser);
    for (GSList* f = filters; f; f = f->next) names.emplace_back(gtk_file_filter_get_name(GTK_FILE_FILTER(f->data)));
    g_slist_free(filters);
    return names;
}

// Clicks the real button instead of sending the response directly, so the dialog takes the same
// route as for a user. The dialog must have a button for that response.
void press(GtkWidget* dialog, GtkResponseType response) {
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
}

// The test body runs on the GTK thread and must keep the loop turning, while the worker makes the
// blocking dialog call. The worker stores its result first and sets returned last; the test waits
// for returned, joins, and only then reads the result.
class GtkDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("qeb-gtk-dialogs-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // A failed check may leave a dialog open: close it so the worker ends.
        dialogs.shut_down();
        // A test that ran to its end has already joined the worker, so there is nothing left to
        // wait for.
        if (worker.joinable()) {
            // Joining at once could hang: the worker may be waiting for this very thread to close
            // the dialog.
            spin_until([&] { return returned.load(); });
            worker.join();
        }
        fs::remove_all(dir);
    }
    fs::path dir;
    GtkDialogService dialogs;
    std::thread worker;
    std::atomic<bool> returned{false};
};

TEST_F(GtkDialogs, SaveFileDialogSavesThroughIt) {
    std::optional<std::string> saved;
    worker = std::thread([&] {
        saved = save_text_file_with_dialog(&dialogs, "WEBVTT\n\nGrüße\n", "hearing.vtt", "vtt");
        returned = true;
    });
    GtkWidget* d = nullptr;
    ASSERT_TRUE(spin_until([&] { return (d = find_dialog("Save File")) != nullptr; })) << "no \"Save File\" dialog";
    auto* chooser = GTK_FILE_CHOOSER(d);
    EXPECT_EQ(filter_names(chooser), (std::vector<std::string>{"VTT.vtt"}));
    EXPECT_TRUE(gtk_file_chooser_get_do_overwrite_confirmation(chooser));
    gchar* suggested = gtk_file_chooser_get_current_name(chooser);
    EXPECT_STREQ(suggested, "hearing.vtt");
    // GTK returns the suggested name as a new string that the caller has to free.
    g_free(suggested);

    gtk_file_chooser_set_current_folder(chooser, dir.c_str());
    // Differs from the suggested hearing.vtt, so the path checked below can only come from what
    // was entered in the dialog.
    gtk_file_chooser_set_current_name(chooser, "chosen name.vtt");
    // Let the folder change settle before pressing Save.
    for (int i = 0; i < 40; ++i) spin_until([] { return true; }), g_usleep(5000);
    press(d, GTK_RESPONSE_ACCEPT);
    ASSERT_TRUE(spin_until([&] { return returned.load(); }));
    worker.join();
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, (dir / "chosen name.vtt").string());
    std::ifstream in(dir / "chosen name.vtt", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    // Read in binary and compared whole, so changed line ends or a damaged umlaut would show.
    EXPECT_EQ(ss.str(), "WEBVTT\n\nGrüße\n");
}

TEST_F(GtkDialogs, CancelledFolderPickerAnswersNothing) {
    // Starts with a value, so the empty result at the end must have come from the cancelled
    // dialog.
    std::optional<std::string> picked = "unset";
    worker = std::thread([&] {
        picked = select_directory(&dialogs);
        returned = true;
    });
    GtkWidget* d = nullptr;
    ASSERT_TRUE(spin_until([&] { return (d = find_dialog("Select Folder")) != nullptr; }));
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(d)), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
    press(d, GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(spin_until([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(picked, std::nullopt);
}

TEST_F(GtkDialogs, FilePickerOffersItsFiltersAndSeveralFiles) {
    // The placeholder entry makes an empty list at the end proof that the call answered.
    std::vector<std::string> picked{"unset"};
    worker = std::thread([&] {
        OpenFilesDialogOptions o;
        // find_dialog searches for this title, so the two strings have to stay the same.
        o.title = "Select audio";
        o.filters = {{"Audio Files", {"mp3", "wav"}}, {"QEB Packages", {"qeb"}}};
        o.start_folder = dir.string();
        picked = dialogs.pick_files(o);
        returned = true;
    });
    GtkWidget* d = nullptr;
    ASSERT_TRUE(spin_until([&] { return (d = find_dialog("Select audio")) != nullptr; }));
    auto* chooser = GTK_FILE_CHOOSER(d);
    EXPECT_EQ(gtk_file_chooser_get_action(chooser), GTK_FILE_CHOOSER_ACTION_OPEN);
    EXPECT_EQ(filter_names(chooser), (std::vector<std::string>{"Audio Files", "QEB Packages"}));
    EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
    press(d, GTK_RESPONSE_CANCEL);
    ASSERT_TRUE(spin_until([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(picked.empty());
}

TEST_F(GtkDialogs, RefusedOnTheWindowsOwnThreadAndAfterShutDown) {
    // The GTK thread owns the main context while it runs the loop; a dialog there would freeze it.
    g_main_context_acquire(nullptr);
    // The loop is not running here, so the test takes the main context itself to look like the GTK
    // thread. The call has to throw rather than wait for an answer that this blocked thread could
    // never deliver.
    EXPECT_THROW(dialogs.save_file({}), qeb::Error);
    // Balances the acquire, so the thread does not go on holding the context outside the loop.
    g_main_context_release(nullptr);

    dialogs.shut_down();
    std::optional<std::string> picked = "unset";
    // No button is pressed in this part: after shut_down the call must return by itself, and a
    // dialog left waiting would run into the time limit.
    worker = std::thread([&] {
        picked = dialogs.pick_folder({});
        returned = true;
    });
    ASSERT_TRUE(spin_until([&] { return returned.load(); }));
    worker.join();
    EXPECT_EQ(picked, std::nullopt);
}

}  // namespace

// A main of its own is needed because GTK has to be initialised before the tests, on the thread
// that runs them. GoogleTest goes first and takes its own flags out of argv.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Unlike gtk_init, this returns false without a display instead of ending the process, so the
    // run can report the cause and fail with status 1.
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
