/*
 * Checks the table of embedded front-end files against the build folders on disk. Two tests walk a
 * folder, look each regular file up by its relative path, decompress the entry and compare the
 * bytes with the file. The others search the decompressed entries for text belonging to test
 * pages, and hand over half a stream to see that no value comes back. The tests share no state,
 * but both build folders, named by compile-time macros, have to exist first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shell/embedded_assets.hpp"

namespace fs = std::filesystem;
using qeb::shell::decompress_asset;
using qeb::shell::automation_assets;
using qeb::shell::embedded_assets;
using qeb::shell::find_embedded_asset;

namespace {
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}
}  // namespace

TEST(EmbeddedAssets, EveryBuiltFileRoundTripsByteForByte) {
    const fs::path dist = QEB_FRONTEND_DIST;
    ASSERT_TRUE(fs::is_directory(dist)) << "front end not built: " << dist;
    std::set<std::string> on_disk;
    for (auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        // Keys are relative paths with forward slashes, so a file index.html at the top of dist is
        // looked up as "index.html", without a leading slash.
        const auto rel = fs::relative(e.path(), dist).generic_string();
        on_disk.insert(rel);
        const auto* asset = find_embedded_asset(rel);
        ASSERT_NE(asset, nullptr) << rel;
        auto bytes = decompress_asset(*asset);
        ASSERT_TRUE(bytes.has_value()) << rel;
        EXPECT_EQ(*bytes, read_file(e.path())) << rel;
    }
    // The loop found an entry for each file, so a larger table here means an entry with no file
    // behind it.
    EXPECT_EQ(on_disk.size(), embedded_assets().size());
    ASSERT_TRUE(on_disk.count("index.html"));
    EXPECT_STREQ(find_embedded_asset("index.html")->mime, "text/html");
}

// Under --automation every file of the automation build is served as built: its own copy where
// it differs from the product's, the product's where it is the same file.
TEST(EmbeddedAssets, AutomationBuildIsServedWholeUnderAutomationOnly) {
    const fs::path dist = QEB_FRONTEND_AUTOMATION_DIST;
    ASSERT_TRUE(fs::is_directory(dist)) << "automation front end not built: " << dist;
    for (auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        const auto rel = fs::relative(e.path(), dist).generic_string();
        const auto* asset = find_embedded_asset(rel, true);
        ASSERT_NE(asset, nullptr) << rel;
        auto bytes = decompress_asset(*asset);
        ASSERT_TRUE(bytes.has_value()) << rel;
        EXPECT_EQ(*bytes, read_file(e.path())) << rel;
    }
    // Shared files are carried once; the page itself differs.
    EXPECT_LT(automation_assets().size(), embedded_assets().size());
    // This compares entry addresses, not contents: the two lookups must land on different table
    // entries.
    EXPECT_NE(find_embedded_asset("index.html", true), find_embedded_asset("index.html"));
}

// The pages that end-to-end runs drive, and their fakes, are not part of the product: no file the
// program serves outside --automation names them, while the automation build does.
TEST(EmbeddedAssets, ProductCarriesNoTestPage) {
    const char* markers[] = {"/__test/", "__playbackTest", "__qebEditorProbe", "Runner test page",
                             "Playback platform probe", "proofreader-topbar-test", "llm-test"};
    auto carrying = [&](std::span<const qeb::shell::EmbeddedAsset> list, std::string_view marker) {
        std::vector<std::string> found;
        for (const auto& a : list) {
            if (a.data == nullptr) continue;
            auto bytes = decompress_asset(a);
            if (bytes && bytes->find(marker) != std::string::npos) found.push_back(a.path);
        }
        return found;
    };
    // The second check gives the first its worth: if a marker vanished from the test pages, its
    // absence from the product would prove nothing.
    for (const char* marker : markers) {
        EXPECT_EQ(carrying(embedded_assets(), marker), std::vector<std::string>{}) << marker;
        EXPECT_FALSE(carrying(automation_assets(), marker).empty()) << marker;
    }
}

TEST(EmbeddedAssets, DamagedStreamIsReportedNotReturned) {
    const auto* asset = find_embedded_asset("index.html");
    ASSERT_NE(asset, nullptr);
    // The entry is copied and only the copy is redirected, so the table stays intact. The copy
    // merely points into broken, which therefore has to outlive the decompress_asset call.
    std::string broken(reinterpret_cast<const char*>(asset->data), asset->size / 2);
    qeb::shell::EmbeddedAsset half = *asset;
    half.data = reinterpret_cast<const unsigned char*>(broken.data());
    half.size = broken.size();
    EXPECT_FALSE(decompress_asset(half).has_value());
    EXPECT_EQ(find_embedded_asset("no/such/file.js"), nullptr);
}
