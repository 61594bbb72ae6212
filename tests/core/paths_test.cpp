/*
 * Checks the text helpers for paths and the folders derived from the environment. Paths are
 * handled as byte strings that need not be valid UTF-8, so the tables mix in broken bytes and
 * compare exact results. The folder tests set HOME, TMPDIR and XDG_DATA_HOME anew for each row as
 * needed, then compare the resulting path or the error text.
 */
#include "core/error.hpp"
#include "core/paths.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using qeb::test::ScopedEnv;
using Opt = std::optional<std::string>;
// Differs from an empty string: "a." has an empty extension, "noext" has none.
const Opt none = std::nullopt;

TEST(Paths, ComponentStemExtension) {
    struct Case {
        std::string path;
        Opt last, stem, ext;
    };
    // Trailing slashes and "." parts are skipped, but a final ".." leaves no component at all. The
    // last dot splits stem from extension unless it is the first character: ".bashrc" is all stem,
    // while "..a" gives stem "." and extension "a".
    const std::vector<Case> cases = {
        {"", none, none, none},
        {"/", none, none, none},
        {"//", none, none, none},
        {".", none, none, none},
        {"..", none, none, none},
        {"a/..", none, none, none},
        {"a/b/", "b", "b", none},
        {"a/b//", "b", "b", none},
        {"a/./", "a", "a", none},
        {"a/.", "a", "a", none},
        {"a/../b.wav", "b.wav", "b", "wav"},
        {".bashrc", ".bashrc", ".bashrc", none},
        {"/home/u/.bashrc", ".bashrc", ".bashrc", none},
        {"a.tar.gz", "a.tar.gz", "a.tar", "gz"},
        {"/x//y.MP3", "y.MP3", "y", "MP3"},
        {"noext", "noext", "noext", none},
        {"a.", "a.", "a", ""},
        {"..a", "..a", ".", "a"},
        {".a.b", ".a.b", ".a", "b"},
        {"dir.d/file", "file", "file", none},
        {"dir/name.\xff", "name.\xff", "name", none},
        {"dir/n\xff.wav", "n\xff.wav", "n\xff", "wav"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qeb::last_component(c.path), c.last) << c.path;
        EXPECT_EQ(qeb::file_stem(c.path), c.stem) << c.path;
        EXPECT_EQ(qeb::file_extension(c.path), c.ext) << c.path;
    }
}

TEST(Paths, Utf8CheckAndRepair) {
    struct Case {
        std::string in;
        bool valid;
        std::string lossy;
    };
    const std::string fffd = "\xEF\xBF\xBD";
    // A sequence that starts well but is cut short becomes one mark, as with E2 82. Bytes that can
    // never go together get one each: A0 may not follow ED, so ED A0 80 becomes three marks.
    const std::vector<Case> cases = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"é€😀\x7f", true, "é€😀\x7f"},
        {"\xf4\x8f\xbf\xbf", true, "\xf4\x8f\xbf\xbf"},   // U+10FFFF
        {"a\xff" "b", false, "a" + fffd + "b"},
        {"\x80", false, fffd},
        {"\xe2\x82", false, fffd},                          // cut short: one mark for the subpart
        {"\xe2\x82x", false, fffd + "x"},
        {"\xf0\x9f\x98", false, fffd},
        {"\xc0\xaf", false, fffd + fffd},                   // overlong
        {"\xed\xa0\x80", false, fffd + fffd + fffd},        // surrogate
        {"\xf4\x90\x80\x80", false, fffd + fffd + fffd + fffd},  // above U+10FFFF
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qeb::is_valid_utf8(c.in), c.valid) << c.in;
        EXPECT_EQ(qeb::lossy_utf8(c.in), c.lossy) << c.in;
    }
}

TEST(Paths, TrimUnicodeWhiteSpace) {
    // Only the ends are trimmed, by whole characters: E3 80 is the start of U+3000 (E3 80 80) but
    // must stay, as the last byte is missing.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  a b \t\n", "a b"},
        {"\r\v\f x", "x"},
        {"\u00A0x\u3000", "x"},
        {"\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205Fx y\u2009", "x y"},
        {"\u200Bx\u200B", "\u200Bx\u200B"},   // zero-width space is not white space
        {"\u180Ex", "\u180Ex"},
        {"", ""},
        {" \u3000 ", ""},
        {"\xff ", "\xff"},
        {" \xe3\x80", "\xe3\x80"},            // a cut-off sequence is not white space
        {"é ", "é"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(qeb::trim_unicode_ws(in), out) << in;
}

TEST(Paths, AsciiLower) {
    EXPECT_EQ(qeb::ascii_lower("ABC.TRM"), "abc.trm");
    // The two bytes of É lie outside A to Z and stay as they are.
    EXPECT_EQ(qeb::ascii_lower("ÉMagistrate"), "Émagistrate");
}

// Folds the path and the error into one string, so that both outcomes fit the same table column.
std::string data_dir_outcome() {
    try {
        return qeb::qeb_app_data_dir().string();
    } catch (const qeb::Error& e) {
        return std::string("error: ") + e.what();
    }
}

TEST(Paths, AppDataDirFromHomeOnly) {
    struct Case {
        std::optional<std::string> home;
        const char* result;
    };
    // An unset HOME and one that is not UTF-8 fail alike, but an empty one is accepted and gives a
    // relative path.
    const std::vector<Case> cases = {
        {std::nullopt, "error: No HOME env"},
        {"\xff/u", "error: No HOME env"},
        {"", ".local/share/QebII"},
        {"/home/u", "/home/u/.local/share/QebII"},
        {"/home/u/", "/home/u/.local/share/QebII"},
    };
    // Set to a folder that appears in no expected result, which shows that this path ignores it.
    ScopedEnv xdg("XDG_DATA_HOME", "/elsewhere");
    for (const auto& c : cases) {
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(data_dir_outcome(), c.result) << c.home.value_or("(unset)");
    }
}

TEST(Paths, TempAndShellFolders) {
    struct Case {
        std::optional<std::string> tmpdir, xdg;
        const char* temp;
        const char* shell_data;
    };
    // An empty TMPDIR counts as unset, and a relative XDG_DATA_HOME is passed over in favour of
    // the folder under HOME.
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "/tmp", "/home/u/.local/share/com.qebii.app"},
        {"", "relative/dir", "/tmp", "/home/u/.local/share/com.qebii.app"},
        {"/var/tmp/x", "/data", "/var/tmp/x", "/data/com.qebii.app"},
    };
    ScopedEnv home("HOME", "/home/u");
    for (const auto& c : cases) {
        ScopedEnv tmp("TMPDIR", c.tmpdir);
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(qeb::temp_dir().string(), c.temp);
        EXPECT_EQ(qeb::shell_local_data_dir().string(), c.shell_data);
        EXPECT_EQ(qeb::shell_log_dir().string(), std::string(c.shell_data) + "/logs");
    }
}

}  // namespace
