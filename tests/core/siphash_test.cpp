// SipHash-1-3: fixed values (split folder names and sync ids depend on them) and the piecewise
// hasher agreeing with the one-shot hash however the data is cut.

#include <gtest/gtest.h>

#include <string>

#include "core/siphash.hpp"

namespace qeb {
namespace {

TEST(SipHash, KnownValuesAndPiecewiseAgreement) {
    EXPECT_EQ(siphash13("a"), 0x407448d2b89b1813ULL);
    EXPECT_EQ(siphash13("abcdefgh"), 0x3f7b849c0b8e35eaULL);

    std::string data;
    for (int i = 0; i < 300; ++i) data += static_cast<char>(i * 37 + 11);
    const std::uint64_t k0 = 0x0123456789abcdefULL, k1 = 0xfedcba9876543210ULL;
    for (std::size_t len : {0u, 1u, 7u, 8u, 9u, 15u, 16u, 17u, 255u, 256u, 300u}) {
        const std::string_view whole(data.data(), len);
        const std::uint64_t want = siphash13(whole, k0, k1);
        for (std::size_t piece : {1u, 3u, 7u, 8u, 13u, 64u}) {
            SipHasher13 h(k0, k1);
            for (std::size_t at = 0; at < len; at += piece) h.update(whole.substr(at, piece));
            EXPECT_EQ(h.digest(), want) << "length " << len << ", pieces of " << piece;
        }
    }
    // The key matters: another key, another hash.
    EXPECT_NE(siphash13(data, k0, k1), siphash13(data, k0 + 1, k1));
}

}  // namespace
}  // namespace qeb
