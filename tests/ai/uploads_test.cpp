// Upload copies in the private uploads folder, and multipart uploads to the fake service.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "ai/uploads.hpp"
#include "ai_test_support.hpp"
#include "core/time.hpp"

namespace qeb::ai {
namespace {

namespace fs = std::filesystem;
using fake_ai::FakeReply;
using testing::read_file;
using testing::write_file;

class Uploads : public testing::RootTest {
protected:
    // Returns the message of an Error thrown by fn. Other exception types pass through and fail
    // the test. The marker for a call that succeeds cannot be mistaken for an empty message.
    std::string failure(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const Error& e) {
            return e.what();
        }
        return "(no failure)";
    }
    // Only works out the path and creates nothing, so a test can put a link or a file there before
    // the first copy.
    fs::path uploads() const { return tmp() / "qeb_uploads"; }
};

TEST_F(Uploads, CopiesLandUnderTheSecondsAndTheNameWithoutOverwriting) {
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "b");
    // The length is given because the text contains a zero byte: 5 + 1 + 5 = 11. Built from the
    // bare literal, the string would end after "first" and the test would no longer cover binary
    // content.
    write_file(root_ / "a" / "hearing.mp3", std::string("first\0bytes", 11));
    write_file(root_ / "b" / "hearing.mp3", "second");
    write_file(root_ / "b" / "notes", "no extension");

    // The clock is read before and after the copies, so the seconds in a file name can be checked
    // as a range without a fixed clock.
    const std::int64_t before = unix_seconds();
    const std::string first = copy_file_to_uploads((root_ / "a" / "hearing.mp3").string());
    const std::string second = copy_file_to_uploads((root_ / "b" / "hearing.mp3").string());
    const std::string third = copy_file_to_uploads((root_ / "b" / "notes").string());
    const std::string fourth = copy_file_to_uploads((root_ / "b" / "notes").string());
    const std::int64_t after = unix_seconds();

    struct stat st {};
    // Unlike stat, lstat does not follow a link, so the mode belongs to the entry itself. Masking
    // with 0777 drops the file type bits and leaves the permissions, which must allow the owner
    // alone.
    ASSERT_EQ(lstat(uploads().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const std::string name = fs::path(first).filename().string();
    const std::int64_t secs = std::stoll(name.substr(0, name.find('_')));
    EXPECT_GE(secs, before);
    EXPECT_LE(secs, after);
    EXPECT_EQ(fs::path(first).parent_path(), uploads());
    EXPECT_EQ(name, std::to_string(secs) + "_hearing.mp3");
    EXPECT_EQ(read_file(first), std::string("first\0bytes", 11));

    // The same name within one second gets a counter but keeps the prefix and the extension.
    if (fs::path(second).filename().string().starts_with(std::to_string(secs) + "_")) {
        EXPECT_EQ(fs::path(second).filename().string(), std::to_string(secs) + "_hearing.mp3.1.mp3");
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(read_file(second), "second");
    // The first copy is read again after the second was made, which would expose an overwrite.
    EXPECT_EQ(read_file(first), std::string("first\0bytes", 11));
    EXPECT_NE(third, fourth);
    EXPECT_EQ(read_file(fourth), "no extension");
    // Without an extension nothing follows the counter. Both endings are allowed, since the two
    // copies of this file may or may not share a second.
    EXPECT_TRUE(fs::path(fourth).filename().string().ends_with("_notes") ||
                fs::path(fourth).filename().string().ends_with("_notes.1"));
}

TEST_F(Uploads, CopyFailures) {
    struct Case {
        std::string path;
        std::string error;
    };
    // The first three paths end in no usable file name and are refused for their form; the folder
    // a does not even exist here. The device must be refused before copying starts, because
    // reading /dev/zero never reaches an end.
    const Case cases[] = {
        {(root_ / "a" / "..").string(), "Invalid file path"},
        {"/", "Invalid file path"},
        {"", "Invalid file path"},
        {(root_ / "missing.mp3").string(), "Failed to copy file: No such file or directory (os error 2)"},
        {root_.string(), "Failed to copy file: Is a directory (os error 21)"},
        {"/dev/zero", "Failed to copy file: not a regular file"},
    };
    for (const auto& c : cases) EXPECT_EQ(failure([&] { copy_file_to_uploads(c.path); }), c.error) << c.path;
    // The folder is made before the path is looked at.
    EXPECT_TRUE(fs::is_directory(uploads()));
    // An empty folder shows that no failed copy left a partial file behind.
    EXPECT_TRUE(fs::is_empty(uploads()));
}

TEST_F(Uploads, AFolderNamePlantedByOthersIsRefused) {
    write_file(root_ / "x.mp3", "x");
    fs::create_directories(root_ / "elsewhere");
    // The link leads to a real folder that this user owns, and it is still refused: what counts is
    // the entry under that name, not its target.
    fs::create_symlink(root_ / "elsewhere", uploads());
    EXPECT_EQ(failure([&] { copy_file_to_uploads((root_ / "x.mp3").string()); }),
              "Failed to create uploads directory: " + uploads().string() +
                  " exists and is not a folder owned by this user");
    EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
    // Removes the link and not the folder it points to, which frees the name for the second case,
    // a plain file.
    fs::remove(uploads());
    write_file(uploads(), "a file");
    EXPECT_TRUE(failure([&] { copy_file_to_uploads((root_ / "x.mp3").string()); })
                    .starts_with("Failed to create uploads directory: "));
}

TEST_F(Uploads, UploadSendsOneContentPartAndReturnsTheGetUrl) {
    // Zero bytes, a large body and an ending that is not valid UTF-8 would each show up text
    // handling or truncation in the multipart body. The length 6 keeps the two zero bytes after
    // the header.
    const std::string bytes = std::string("ID3\x03\0\0", 6) + std::string(300000, '\x5a') + "\xff\xfe";
    write_file(root_ / "chunk_000.mp3", bytes);
    fake_.script("POST", "/v1/files",
                 {FakeReply::json(201, R"({"id":"f1","name":"x","size":3,"urls":{"get":"https://x/y","cancel":"c","web":"w"},"etag":"e"})")});
    EXPECT_EQ(upload_file_to_replicate(context(), (root_ / "chunk_000.mp3").string()), "https://x/y");
    // This must stop the test on failure, because the next line takes the first request and there
    // would be none.
    ASSERT_EQ(fake_.request_count(), 1u);
    const auto req = fake_.requests()[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.path, "/v1/files");
    EXPECT_EQ(req.header("Authorization"), "Token " + testing::kToken);
    ASSERT_EQ(req.parts.size(), 1u);
    EXPECT_EQ(req.parts[0].name, "content");
    EXPECT_EQ(req.parts[0].filename, "chunk_000.mp3");
    EXPECT_EQ(req.parts[0].content_type, "application/octet-stream");
    EXPECT_EQ(req.parts[0].data, bytes);
}

TEST_F(Uploads, UploadFailures) {
    write_file(root_ / "a.wav", "RIFF");
    // The byte E9 followed by a dot is not valid UTF-8. The file does exist, so the error in its
    // row can come only from the name.
    write_file(root_ / "caf\xE9.wav", "RIFF");
    const std::string ok = (root_ / "a.wav").string();
    struct Case {
        std::optional<std::string> token;
        std::string path;
        std::optional<FakeReply> reply;
        std::string error;
    };
    // A row without a reply must fail before anything is sent. The others cover an HTTP error,
    // whose status and body both go into the message, and successful replies whose urls.get is
    // missing or is not a string.
    const Case cases[] = {
        // The settings come before the file.
        {std::nullopt, (root_ / "missing.wav").string(), {}, "Replicate token not configured"},
        {testing::kToken, (root_ / "missing.wav").string(), {}, "Failed to read file: No such file or directory (os error 2)"},
        {testing::kToken, root_.string() + "/", {}, "Failed to read file: Is a directory (os error 21)"},
        {testing::kToken, "/dev/zero", {}, "Failed to read file: not a regular file"},
        {testing::kToken, (root_ / "caf\xE9.wav").string(), {}, "Invalid file name"},
        {testing::kToken, ok, FakeReply::json(413, "too big"), "File upload failed: 413 Payload Too Large - too big"},
        {testing::kToken, ok, FakeReply::json(201, R"({"urls":{"cancel":"c"}})"), "Invalid JSON: missing field `get`"},
        {testing::kToken, ok, FakeReply::json(201, R"({"id":"f"})"), "Invalid JSON: missing field `urls`"},
        {testing::kToken, ok, FakeReply::json(201, R"({"urls":{"get":7}})"),
         "Invalid JSON: invalid type: integer `7`, expected a string"},
    };
    for (const auto& c : cases) {
        // Clears the fake service for each row, so that the request count below covers one upload.
        fake_.reset();
        if (c.reply) fake_.script("POST", "/v1/files", {*c.reply});
        EXPECT_EQ(failure([&] { upload_file_to_replicate(context(c.token), c.path); }), c.error) << c.path;
        // A scripted reply must be matched by exactly one request, so even the 413 answer is not
        // retried.
        EXPECT_EQ(fake_.request_count(), c.reply ? 1u : 0u) << c.path;
    }
}

}  // namespace
}  // namespace qeb::ai
