#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "shell/embedded_assets.hpp"

namespace fs = std::filesystem;
using qeb::shell::decompress_asset;
using qeb::shell::embedded_assets;
using qeb::shell::find_embedded_asset;

TEST(EmbeddedAssets, EveryBuiltFileRoundTripsByteForByte) {
    const fs::path dist = QEB_FRONTEND_DIST;
    ASSERT_TRUE(fs::is_directory(dist)) << "front end not built: " << dist;
    std::set<std::string> on_disk;
    for (auto& e : fs::recursive_directory_iterator(dist)) {
        if (!e.is_regular_file()) continue;
        const auto rel = fs::relative(e.path(), dist).generic_string();
        on_disk.insert(rel);
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const auto* asset = find_embedded_asset(rel);
        ASSERT_NE(asset, nullptr) << rel;
        auto bytes = decompress_asset(*asset);
        ASSERT_TRUE(bytes.has_value()) << rel;
        EXPECT_EQ(*bytes, ss.str()) << rel;
    }
    EXPECT_EQ(on_disk.size(), embedded_assets().size());
    ASSERT_TRUE(on_disk.count("index.html"));
    EXPECT_STREQ(find_embedded_asset("index.html")->mime, "text/html");
}

TEST(EmbeddedAssets, DamagedStreamIsReportedNotReturned) {
    const auto* asset = find_embedded_asset("index.html");
    ASSERT_NE(asset, nullptr);
    std::string broken(reinterpret_cast<const char*>(asset->data), asset->size / 2);
    qeb::shell::EmbeddedAsset half = *asset;
    half.data = reinterpret_cast<const unsigned char*>(broken.data());
    half.size = broken.size();
    EXPECT_FALSE(decompress_asset(half).has_value());
    EXPECT_EQ(find_embedded_asset("no/such/file.js"), nullptr);
}
