/*
 * Turns command-line arguments into package paths and single URLs into local paths, and compares
 * each result with an expected one. The argument lists sit in a table that runs as a parameterized
 * test, so one failing row does not hide the others. URLs are also given straight to
 * local_url_to_path, where nullopt means that the text names no local path. Rows share no state,
 * so new ones can go anywhere.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/open_paths.hpp"

using qeb::shell::local_url_to_path;
using qeb::shell::scan_qeb_open_paths;

namespace {

struct ScanCase {
    // Printed on failure, because the instances are otherwise told apart only by their index in
    // the table.
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> expected;
};

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, TakesPackagePaths) {
    const auto& c = GetParam();
    EXPECT_EQ(scan_qeb_open_paths(c.args), c.expected) << c.what;
}

const ScanCase kScanCases[] = {
    {"no arguments", {}, {}},
    {"options are ignored, even one ending in .qeb", {"-v", "--help", "-x.qeb"}, {}},
    {"an empty argument matches nothing", {""}, {}},
    {"plain paths keep their text and case", {"/home/u/Case.QEB", "case.qeb"}, {"/home/u/Case.QEB", "case.qeb"}},
    {"other endings are not packages", {"/home/u/case.qeb.bak", "/home/u/case", "qeb"}, {}},
    {"file URL is percent-decoded", {"file:///home/u/My%20Case.qeb"}, {"/home/u/My Case.qeb"}},
    {"localhost is this machine",
     {"file://localhost/home/u/a.qeb", "file://LOCALHOST/b.qeb"},
     {"/home/u/a.qeb", "/b.qeb"}},
    {"query and fragment dropped", {"file:///home/u/a.qeb?x=1", "file:///c.qeb#top"}, {"/home/u/a.qeb", "/c.qeb"}},
    {"a local URL to another kind of file contributes nothing", {"file:///home/u/a.txt"}, {}},
    {"a URL whose path ends in .qeb only after decoding", {"file:///x%2Eqeb"}, {"/x.qeb"}},
    {"any scheme with a local host counts", {"http://localhost/a.qeb"}, {"/a.qeb"}},
    {"another host keeps its own text",
     {"http://server/x.qeb", "file://server/y.qeb"},
     {"http://server/x.qeb", "file://server/y.qeb"}},
    {"dot segments are resolved",
     {"file:///home/u/../v/./a.qeb", "file:///a/%2e%2E/b.qeb"},
     {"/home/v/a.qeb", "/b.qeb"}},
    {"bytes that are not UTF-8 become U+FFFD", {"file:///caf%E9.qeb"}, {"/caf\xEF\xBF\xBD.qeb"}},
    {"an opaque URL is just text", {"urn:a.qeb"}, {"urn:a.qeb"}},
    {"exact duplicates listed once, first place kept",
     {"/b.qeb", "/a.qeb", "/b.qeb", "file:///a.qeb"},
     {"/b.qeb", "/a.qeb"}},
    {"case differs: two entries", {"/a.qeb", "/A.qeb"}, {"/a.qeb", "/A.qeb"}},
    {"an argument that is not UTF-8 is skipped", {"/caf\xE9.qeb", "/ok.qeb"}, {"/ok.qeb"}},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, ScanTable, ::testing::ValuesIn(kScanCases));

TEST(LocalUrl, OnlyLocalHierarchicalUrlsArePaths) {
    EXPECT_EQ(local_url_to_path("file:/a/b"), "/a/b");
    // Surrounding blanks and line ends are dropped, and %2F becomes a real slash, giving two path
    // components.
    EXPECT_EQ(local_url_to_path("  file:///a%2Fb \n"), "/a/b");
    EXPECT_EQ(local_url_to_path("FILE:///a/"), "/a/");
    EXPECT_EQ(local_url_to_path("http://u:p@localhost:8080/x"), "/x");
    // The user part that the http URL above may carry makes a file URL yield no path.
    EXPECT_EQ(local_url_to_path("file://u@localhost/x"), std::nullopt);
    EXPECT_EQ(local_url_to_path("/plain/path"), std::nullopt);
    // A scheme has to begin with a letter, so this is not a URL at all.
    EXPECT_EQ(local_url_to_path("1abc:/x"), std::nullopt);
    EXPECT_EQ(local_url_to_path("mailto:someone"), std::nullopt);
}

}  // namespace
