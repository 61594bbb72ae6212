// The import picker (against a scripted dialog) and the file-size query.

#include <sys/stat.h>

#include <fstream>

#include "audio/file_picker.hpp"
#include "core/error.hpp"
#include "core/dialogs.hpp"
#include "test_support.hpp"

namespace qeb::audio::test {
namespace {

// Stands in for the window's dialogs: a test sets answer or fail beforehand and reads shown
// afterwards. The save and folder overrides are not scripted and just return nothing.
class ScriptedDialogs : public DialogService {
public:
    std::vector<std::string> answer;
    bool fail = false;
    std::vector<OpenFilesDialogOptions> shown;

    std::optional<std::string> save_file(const SaveDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> pick_folder(const FolderDialogOptions&) override { return std::nullopt; }
    std::vector<std::string> pick_files(const OpenFilesDialogOptions& o) override {
        // Recorded before the throw, so a failing call is kept as well.
        shown.push_back(o);
        if (fail) throw qeb::Error("A dialog was requested on the window's own thread");
        return answer;
    }
};

TEST(file_picker, OffersTheImportFiltersAndReturnsTheChoice) {
    ScriptedDialogs dialogs;
    // The second name holds a space and the UTF-8 bytes of U+FFFD; both names must come back
    // unchanged and in order.
    dialogs.answer = {"/rec/a.trm", "/rec/b \xef\xbf\xbd.mp3"};
    EXPECT_EQ(select_files(&dialogs), dialogs.answer);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const auto& o = dialogs.shown.front();
    EXPECT_TRUE(o.multiple);
    EXPECT_EQ(o.start_folder, std::nullopt);
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;
    // Copied into pairs, which compare with ==, so the check covers names, extensions and the
    // order of both.
    for (const auto& f : o.filters) filters.emplace_back(f.name, f.extensions);
    EXPECT_EQ(filters, (std::vector<std::pair<std::string, std::vector<std::string>>>{
                           {"Audio Files", {"trm", "mp3", "m4a", "wav"}},
                           {"QEB Packages", {"qeb"}},
                           {"Subtitle Files", {"srt", "vtt"}},
                           {"Audio + Subtitles", {"trm", "mp3", "m4a", "wav", "srt", "vtt", "qeb"}},
                           {"Document Files", {"docx"}},
                       }));
}

TEST(file_picker, CancelIsAnEmptyListAndFailuresAreErrors) {
    ScriptedDialogs cancelled;
    // The default answer is empty, which is how a cancelled dialog looks to the caller: no choice,
    // and no error.
    EXPECT_EQ(select_files(&cancelled), std::vector<std::string>{});
    ScriptedDialogs broken;
    broken.fail = true;
    EXPECT_EQ(error_of([&] { select_files(&broken); }),
              "Failed to open the file dialog: A dialog was requested on the window's own thread");
    // A null dialog service has its own text, without the prefix that a failure inside the dialog
    // gets.
    EXPECT_EQ(error_of([] { select_files(nullptr); }), "No window to show a dialog in");
}

class file_size : public AudioTest {};

TEST_F(file_size, SizesAndFailures) {
    const fs::path file = tmp() / "f.bin";
    std::ofstream(file) << std::string(1234, 'x');
    fs::create_symlink(file, tmp() / "link");
    struct stat st {};
    // A folder's size depends on the file system, so the expected number comes from stat itself.
    // ASSERT stops the test if that call fails, because st would still be all zero.
    ASSERT_EQ(::stat(tmp().c_str(), &st), 0);
    const std::pair<fs::path, std::uint64_t> sizes[] = {
        {file, 1234},
        {tmp() / "link", 1234},  // the link's target
        {tmp(), static_cast<std::uint64_t>(st.st_size)},
    };
    for (const auto& [path, want] : sizes) EXPECT_EQ(get_file_size(path.string()), want) << path;
    EXPECT_EQ(error_of([&] { get_file_size((tmp() / "missing").string()); }),
              "Failed to stat file: No such file or directory (os error 2)");
    // The link itself exists, so the error comes from following it to its target.
    fs::create_symlink(tmp() / "missing", tmp() / "dangling");
    EXPECT_EQ(error_of([&] { get_file_size((tmp() / "dangling").string()); }),
              "Failed to stat file: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qeb::audio::test
