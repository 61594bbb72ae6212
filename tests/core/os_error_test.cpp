/*
 * Checks the English text for a system error number and the message built from it, where a full
 * disk gets its own advice. One table of codes runs twice through the same helper, first under the
 * locale the process has and then under a German one. The last test passes in texts that already
 * wrap a system error, both as a plain string and as an Error.
 */
#include "core/os_error.hpp"

#include "test_support.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string kDiskFull =
    "Not enough disk space. Processing many files uses temporary storage. Free space on your system drive "
    "(where temp files are stored) or try fewer files at once.";

struct CodeCase {
    int err;
    const char* os_text;
    const char* io_message;
};

// One row points into kDiskFull, which must therefore stay defined above this table: globals of
// one source file are initialised from top to bottom.
const std::vector<CodeCase> kCodeCases = {
    {ENOENT, "No such file or directory (os error 2)", "No such file or directory (os error 2)"},
    {EACCES, "Permission denied (os error 13)", "Permission denied (os error 13)"},
    {ENOSPC, "No space left on device (os error 28)", kDiskFull.c_str()},
};

void expect_code_cases() {
    for (const auto& c : kCodeCases) {
        EXPECT_EQ(qeb::os_error_text(c.err), c.os_text);
        EXPECT_EQ(qeb::io_error_message(c.err), c.io_message);
        EXPECT_EQ(qeb::io_error_message(qeb::OsError(c.err)), c.io_message);
    }
}

TEST(OsError, TextsByCode) {
    EXPECT_EQ(qeb::kDiskFullText, kDiskFull);
    EXPECT_EQ(qeb::kDiskFullText.size(), 158u);
    expect_code_cases();
    // A real failing call gives the same text.
    errno = 0;
    // ASSERT ends the test if the call succeeds, since errno would then say nothing about it.
    ASSERT_NE(::unlink("/nonexistent-qeb-core-test/file"), 0);
    EXPECT_EQ(qeb::os_error_text(errno), "No such file or directory (os error 2)");
}

// GTK sets the process locale from the environment; the texts must stay English.
TEST(OsError, TextsStayEnglishUnderAnotherLocale) {
    const auto german = qeb::test::german_locale();
    if (!german) GTEST_SKIP() << "cannot make a German locale on this machine";
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, german->c_str()), nullptr);
    // Taken while the German locale is active but judged only after the old one is restored,
    // because GTEST_SKIP returns from the test at once.
    const std::string plain = std::strerror(ENOENT);
    expect_code_cases();
    std::setlocale(LC_ALL, saved.c_str());
    // Shows the guard mattered: plain strerror was translated (when translations are installed).
    if (plain == "No such file or directory") GTEST_SKIP() << "system error texts are not translated here";
}

TEST(OsError, MessagesFromWrappedTexts) {
    // The match respects case: "No space left" and "no space left" inside a longer text both give
    // the disk advice, while other capitalisation passes through unchanged.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"copy failed: No space left on device", kDiskFull},
        {"writer: no space left", kDiskFull},
        {"NO SPACE LEFT", "NO SPACE LEFT"},
        {"No Space Left", "No Space Left"},
        {"Permission denied (os error 13)", "Permission denied (os error 13)"},
        {"", ""},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(qeb::io_error_message(std::string_view(text)), message) << text;
        EXPECT_EQ(qeb::io_error_message(qeb::Error(text)), message) << text;
    }
}

}  // namespace
