// The shell's commands through the real command table and dispatcher, with a scripted dialog
// service and a fake xdg-open on PATH.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "bridge/app_context.hpp"
#include "bridge/command_table.hpp"
#include "bridge/dispatcher.hpp"
#include "core/dialogs.hpp"
#include "shell/commands.hpp"

namespace fs = std::filesystem;
using qeb::DialogService;

namespace {

// Gives the same scripted answer to save and folder dialogs; an empty one plays the user
// cancelling. It also records what was asked, so a test can check the options passed and that a
// dialog was used at all.
class ScriptedDialogs : public DialogService {
public:
    std::optional<std::string> answer;
    std::vector<qeb::SaveDialogOptions> saves;
    int folders = 0;

    std::optional<std::string> save_file(const qeb::SaveDialogOptions& o) override {
        saves.push_back(o);
        return answer;
    }
    std::optional<std::string> pick_folder(const qeb::FolderDialogOptions&) override {
        ++folders;
        return answer;
    }
    std::vector<std::string> pick_files(const qeb::OpenFilesDialogOptions&) override { return {}; }
};

// A file that cannot be opened gives "", the same as an empty file.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class DesktopCommands : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep parallel runs apart. The folder is removed first in
        // case an earlier run with the same id ended before TearDown.
        dir = fs::temp_directory_path() / ("qeb-shell-cmd-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        ctx.pending_paths = &pending;
        ctx.provide<qeb::DialogService>(&dialogs);
        qeb::shell::register_shell_commands(table);
    }
    void TearDown() override { fs::remove_all(dir); }

    // The outcome's text is JSON when the call succeeds and a plain message when it fails, so
    // successful answers are parsed or compared with JSON text. A bare {} as args becomes a null
    // json, so the command then receives the text "null".
    qeb::bridge::Outcome call(const std::string& name, const nlohmann::json& args) {
        return dispatcher.invoke_blocking(name, args.dump());
    }

    fs::path dir;
    ScriptedDialogs dialogs;
    qeb::bridge::PendingOpenQebPaths pending;
    qeb::bridge::AppContext ctx;
    qeb::bridge::CommandTable table;
    // Declared last because its initializer uses table and ctx, and members are built in the order
    // of declaration. The commands are registered later, in SetUp, into that same table.
    qeb::bridge::Dispatcher dispatcher{table, ctx};
};

TEST_F(DesktopCommands, PendingPackagePathsAreTakenOnce) {
    pending.add({"a.qeb", "/home/u/My Case.qeb"});
    EXPECT_EQ(call("take_pending_qeb_open_paths", {}).text, R"(["a.qeb","/home/u/My Case.qeb"])");
    // The first call emptied the list. The argument this command does not know is ignored and
    // causes no error.
    EXPECT_EQ(call("take_pending_qeb_open_paths", {{"state", "ignored"}}).text, "[]");
}

TEST_F(DesktopCommands, SaveWritesWhatTheDialogChose) {
    const auto target = dir / "out.srt";
    dialogs.answer = target.string();
    auto r = call(
        "save_text_file_with_dialog",
        {{"content", "1\n00:00 --> 00:01\nHällo\n"}, {"defaultFileName", "hearing.srt"}, {"fileExtension", " SRT "}});
    ASSERT_TRUE(r.ok) << r.text;
    // The answer is the chosen path as a JSON string, quoted and escaped, so it is parsed before
    // the comparison.
    EXPECT_EQ(nlohmann::json::parse(r.text), target.string());
    EXPECT_EQ(slurp(target), "1\n00:00 --> 00:01\nHällo\n");
    ASSERT_EQ(dialogs.saves.size(), 1u);
    EXPECT_EQ(dialogs.saves[0].suggested_name, "hearing.srt");
    ASSERT_EQ(dialogs.saves[0].filters.size(), 1u);
    EXPECT_EQ(dialogs.saves[0].filters[0].name, "SRT.srt");

    // Replacing an existing file, with empty content and no extension given.
    r = call("save_text_file_with_dialog", {{"content", ""}, {"defaultFileName", ""}, {"fileExtension", nullptr}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(slurp(target), "");
    // A null extension gives no filter at all, not one with an empty name.
    EXPECT_TRUE(dialogs.saves[1].filters.empty());
    EXPECT_EQ(dialogs.saves[1].title, "");  // the dialog's own title, "Save File"
}

TEST_F(DesktopCommands, CancelledDialogsAnswerNullAndWriteNothing) {
    // Cancelling counts as success with the JSON value null, so the page can tell it from a failed
    // save.
    dialogs.answer.reset();
    const auto save = call("save_text_file_with_dialog", {{"content", "x"}, {"defaultFileName", "a.txt"}});
    EXPECT_TRUE(save.ok);
    EXPECT_EQ(save.text, "null");
    // Also shows that no temporary file was made before the user had chosen.
    EXPECT_TRUE(fs::is_empty(dir));
    EXPECT_EQ(call("select_directory", {}).text, "null");

    dialogs.answer = dir.string();
    EXPECT_EQ(nlohmann::json::parse(call("select_directory", {}).text), dir.string());
    // One cancelled and one answered call, each of which asked the dialog service once.
    EXPECT_EQ(dialogs.folders, 2);
}

TEST_F(DesktopCommands, WithoutAWindowDialogCommandsFailClearly) {
    // Takes back the service that SetUp provided, which leaves the context as it is without a
    // window.
    ctx.provide<qeb::DialogService>(nullptr);
    const auto r = call("select_directory", {});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "No window to show a dialog in");
}

TEST_F(DesktopCommands, SaveFailureNamesTheCause) {
    // The dialog's answer lies in a folder that does not exist; saving does not create it.
    dialogs.answer = (dir / "missing" / "a.txt").string();
    const auto r = call("save_text_file_with_dialog", {{"content", "x"}, {"defaultFileName", "a.txt"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Failed to save file: No such file or directory (os error 2)");
}

// A save that fails half-way (here: the file-size limit stops the write) leaves the user's old
// file as it was, and no temporary file behind; a replaced file keeps its permissions.
TEST_F(DesktopCommands, AFailedSaveLeavesTheOldFileWhole) {
    const auto target = dir / "notes.txt";
    // The unnamed stream closes at the end of this statement, so the text is in the file before
    // the command runs.
    std::ofstream(target) << "precious words";
    // Mode 0640 is neither 0600 nor 0644, the modes a new file commonly gets, so a save that lost
    // the old mode would show at the end.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    dialogs.answer = target.string();

    struct rlimit old_limit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // A write past the file-size limit raises SIGXFSZ, which by default ends the process. Ignored,
    // it lets the write fail with EFBIG instead, the "File too large" expected below.
    const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // The limit lets 4096 of the 100000 bytes through, so the write breaks off part of the way.
    // Only the soft limit is lowered; with the hard limit untouched, the old value can be set
    // again without privileges.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto r =
        call("save_text_file_with_dialog", {{"content", std::string(100000, 'x')}, {"defaultFileName", "n"}});
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // The limit is lifted before the handler returns, as in the other order a large write in
    // between would end the process. Both come before the checks, whose own output could meet the
    // limit.
    std::signal(SIGXFSZ, old_handler);

    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text.rfind("Failed to save file: File too large", 0), 0u) << r.text;
    EXPECT_EQ(slurp(target), "precious words");
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // The whole listing is compared, so a leftover file shows up under any name.
    EXPECT_EQ(names, std::vector<std::string>{"notes.txt"});

    ASSERT_TRUE(call("save_text_file_with_dialog", {{"content", "new words"}, {"defaultFileName", "n"}}).ok);
    EXPECT_EQ(slurp(target), "new words");
    // Content put in place as a new file would have to be given the old file's mode for this to
    // hold.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(DesktopCommands, ReadTextFile) {
    std::ofstream(dir / "utf8.txt") << "Grüße\n";
    // The literal is split because a hex escape takes in every hex digit that follows: joined up,
    // \xDF and "e" would be read as one escape.
    std::ofstream(dir / "latin1.txt") << "Gr\xFC\xDF"
                                         "e\n";
    fs::create_directory(dir / "folder");
    struct Case {
        fs::path path;
        bool ok;
        std::string text;
    };
    // Success returns the content as JSON text, so the first row's raw string holds a backslash
    // and an "n", not a line break.
    const Case cases[] = {
        {dir / "utf8.txt", true, R"("Grüße\n")"},
        {dir / "latin1.txt", false, "Failed to read file: stream did not contain valid UTF-8"},
        {dir / "missing.txt", false, "Failed to read file: No such file or directory (os error 2)"},
        {dir / "folder", false, "Failed to read file: Is a directory (os error 21)"},
        // A FIFO without a writer would block a plain read forever.
        {dir / "fifo", false, "Failed to read file: not a regular file"},
        {dir / "huge.txt", false, "Failed to read file: the file is larger than 64 MB"},
    };
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    // The comma operator creates the file first and then passes its path on to be resized. The
    // result is one byte over 64 MB, 67108865 bytes, without writing any data.
    fs::resize_file((std::ofstream(dir / "huge.txt"), dir / "huge.txt"), 64 * 1024 * 1024 + 1);
    for (const auto& c : cases) {
        const auto r = call("read_text_file", {{"filePath", c.path.string()}});
        EXPECT_EQ(r.ok, c.ok) << c.path;
        EXPECT_EQ(r.text, c.text) << c.path;
    }
}

TEST_F(DesktopCommands, DeleteFileRemovesFilesOnly) {
    std::ofstream(dir / "a.tmp") << "x";
    // Left empty on purpose: std::filesystem::remove would delete an empty folder, while a full
    // one would be refused anyway.
    fs::create_directory(dir / "empty-folder");
    EXPECT_EQ(call("delete_file", {{"path", (dir / "a.tmp").string()}}).text, "null");
    EXPECT_FALSE(fs::exists(dir / "a.tmp"));

    const auto missing = call("delete_file", {{"path", (dir / "a.tmp").string()}});
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.text, "No such file or directory (os error 2)");

    const auto folder = call("delete_file", {{"path", (dir / "empty-folder").string()}});
    EXPECT_FALSE(folder.ok);
    EXPECT_EQ(folder.text, "Is a directory (os error 21)");
    EXPECT_TRUE(fs::is_directory(dir / "empty-folder"));

    // No trimming: " a.tmp" is another name.
    std::ofstream(dir / "b.tmp") << "x";
    // If the command trimmed its argument, this call would delete b.tmp.
    EXPECT_FALSE(call("delete_file", {{"path", " " + (dir / "b.tmp").string()}}).ok);
    EXPECT_TRUE(fs::exists(dir / "b.tmp"));
}

// Puts a stand-alone fake xdg-open in dir/bin, but leaves PATH to each test, which chooses whether
// the fake can be found. TearDown restores PATH before the folder goes.
class OpenInDefaultApp : public DesktopCommands {
protected:
    void SetUp() override {
        DesktopCommands::SetUp();
        old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
        // The script writes to a .tmp name and renames it, so once a test sees argv the file is
        // complete. Its last line is the number of arguments.
        fs::create_directories(dir / "bin");
        // Records its arguments, one per line, then stays alive a while before marking its end.
        std::ofstream(dir / "bin" / "xdg-open")
            << "#!/bin/sh\n"
               "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$QEB_FAKE_OUT.tmp\"\n"
               "echo $# >> \"$QEB_FAKE_OUT.tmp\"\n"
               "mv \"$QEB_FAKE_OUT.tmp\" \"$QEB_FAKE_OUT\"\n"
               "exec >/dev/null 2>&1 </dev/null\n"  // free the test's pipes
               "sleep 5\n"
               "touch \"$QEB_FAKE_OUT.ended\"\n";
        // A file made by a stream is not executable, and the search along PATH would pass over it
        // to an opener further on.
        fs::permissions(dir / "bin" / "xdg-open", fs::perms::owner_all);
        ::setenv("QEB_FAKE_OUT", (dir / "argv").c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", old_path.c_str(), 1);
        DesktopCommands::TearDown();
    }
    std::string old_path;
};

TEST_F(OpenInDefaultApp, PassesThePathAsItsOnlyArgumentAndDoesNotWait) {
    ::setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    // Through a shell this would split at the blanks and run a second command after the semicolon.
    // The fake must report the whole text as one line, followed by a count of 1.
    const std::string path = " /tmp/a file; rm -rf x.txt";  // a leading blank stays; no shell
    const auto r = call("open_path_in_default_app", {{"path", path}});
    ASSERT_TRUE(r.ok) << r.text;
    EXPECT_EQ(r.text, "null");
    // The command returns before the script has done its work, so the test polls, for about 5
    // seconds at most (200 times 25 ms).
    for (int i = 0; i < 200 && !fs::exists(dir / "argv"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(slurp(dir / "argv"), path + "\n1\n");
    // The script makes this file only after sleeping five seconds, so while it is absent the
    // opener is still running.
    EXPECT_FALSE(fs::exists(dir / "argv.ended")) << "the command waited for the opener to finish";
}

TEST_F(OpenInDefaultApp, BlankPathsAndAMissingOpenerFail) {
    ::setenv("PATH", ((dir / "bin").string() + ":" + old_path).c_str(), 1);
    // The fake opener can be found here, so the failure comes from the blank check and not from a
    // missing program. Blank means whitespace only; a path with other characters keeps its leading
    // blank.
    for (const char* blank : {"", "   ", "\t\n"}) {
        const auto r = call("open_path_in_default_app", {{"path", blank}});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.text, "Path is empty");
    }
    ::setenv("PATH", (dir / "nothing-here").c_str(), 1);
    // PATH names only a folder that does not exist. The failed start still reaches the caller,
    // although the command does not wait for an opener that does start.
    const auto r = call("open_path_in_default_app", {{"path", "/tmp/a.txt"}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Failed to open path: No such file or directory (os error 2)");
}

}  // namespace
