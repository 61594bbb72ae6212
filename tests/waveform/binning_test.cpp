// The binning rule, its bin-count limits, and the bounded streaming form against the
// hold-everything reference.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "waveform/binning.hpp"

namespace qeb::waveform {
namespace {

// Checks how samples are folded into a fixed number of bins, each holding a minimum and a maximum.
// bin_peaks works on a whole vector and is first held to hand-written cases; it then serves as the
// reference for StreamingBinner. That class gets its bin count and candidate block sizes up front,
// takes samples by push or a following segment by append, and gives a result from finish only if
// the block size that the final length calls for was a candidate. Results are compared bit by bit,
// so the sign of a zero counts too.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(PeakBinning, ReferenceRule) {
    struct Case {
        const char* name;
        std::vector<float> samples;
        std::int64_t bins;
        std::int64_t block;
        // Expected (min, max) of the first bins; every later bin is (0, 0) when `zero_tail`.
        std::vector<std::pair<float, float>> head;
        bool zero_tail;
    };
    std::vector<float> fifty(50);
    for (int i = 0; i < 50; ++i) fifty[static_cast<std::size_t>(i)] = 0.01f * static_cast<float>(i) - 0.2f;
    std::vector<std::pair<float, float>> fifty_head;
    // A bin starts at minimum 1 and maximum -1 and folds its samples into that pair, so a bin of
    // one sample holds min(s, 1) and max(s, -1). For these samples, -0.2 to 0.29, both equal s.
    for (float s : fifty) fifty_head.emplace_back(std::min(s, 1.0f), std::max(s, -1.0f));

    // 400 samples over 100 bins make blocks of 4. At a constant 1.5 the maximum rises to 1.5 while
    // the minimum stays at its start value 1; -2 does the reverse. Six samples over 3 bins make
    // pairs, and the last pair, all NaN, keeps the start values (1, -1).
    const Case cases[] = {
        {"fewer samples than bins", fifty, 4000, 1, fifty_head, true},
        {"values above full scale", std::vector<float>(400, 1.5f), 100, 4, {{1.0f, 1.5f}}, false},
        {"values below full scale", std::vector<float>(400, -2.0f), 100, 4, {{-2.0f, -1.0f}}, false},
        {"NaN leaves both unchanged", {0.25f, kNaN, -0.5f, kNaN, kNaN, kNaN}, 3, 2,
         {{0.25f, 0.25f}, {-0.5f, -0.5f}, {1.0f, -1.0f}}, false},
        {"one sample per bin", {0.75f, -0.75f}, 2, 1, {{0.75f, 0.75f}, {-0.75f, -0.75f}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BinnedPeaks p = bin_peaks(c.samples, c.bins);
        EXPECT_EQ(p.block_size, c.block);
        ASSERT_EQ(p.min.size(), static_cast<std::size_t>(c.bins));
        ASSERT_EQ(p.max.size(), static_cast<std::size_t>(c.bins));
        for (std::size_t j = 0; j < c.head.size(); ++j) {
            EXPECT_EQ(p.min[j], c.head[j].first) << "bin " << j;
            EXPECT_EQ(p.max[j], c.head[j].second) << "bin " << j;
        }
        // 50 samples at block size 1 fill bins 0 to 49. The other 3,950 bins must read (0, 0), not
        // the start pair (1, -1).
        if (c.zero_tail) {
            for (std::size_t j = c.head.size(); j < p.min.size(); ++j) {
                ASSERT_EQ(p.min[j], 0.0f) << "bin " << j;
                ASSERT_EQ(p.max[j], 0.0f) << "bin " << j;
            }
        }
    }
}

TEST(PeakBinning, SamplesAfterTheLastFullBlockBelongToNoBin) {
    std::vector<float> s(10001, 0.0f);
    s.back() = 0.9f;  // sample 10,000: past 100 blocks of 100
    const BinnedPeaks p = bin_peaks(s, 100);
    EXPECT_EQ(p.block_size, 100);
    ASSERT_EQ(p.max.size(), 100u);
    for (float v : p.max) ASSERT_EQ(v, 0.0f);
}

TEST(PeakBinning, BinCountLimits) {
    struct Case {
        std::optional<std::int64_t> requested;
        std::int64_t fallback;
        std::int64_t expected;
    };
    // An absent request takes the fallback; a given one is held to 100..20000 and ignores the
    // fallback, so 0 and -7 become 100 and 25000 becomes 20000. bin_peaks does not apply these
    // limits: tests here call it with 2 or 3 bins.
    const Case cases[] = {
        {std::nullopt, kDefaultMixBins, 4000}, {std::nullopt, kDefaultChannelBins, 2000}, {50, 4000, 100},
        {25000, 4000, 20000},                  {-7, 4000, 100},                           {0, 2000, 100},
        {100, 4000, 100},                      {20000, 4000, 20000},                      {250, 2000, 250},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(clamp_bin_count(c.requested, c.fallback), c.expected)
            << (c.requested ? std::to_string(*c.requested) : "absent");
    }
}

// Same values and the same signs of zero.
void expect_identical(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
    // A fatal check returns from this helper only, and the calling test goes on. Here it keeps the
    // loop from reading past the end of b.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
        std::uint32_t x;
        std::uint32_t y;
        // Comparing the bits tells 0.0 from -0.0, which == would call equal.
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        ASSERT_EQ(x, y) << what << " bin " << i << ": " << a[i] << " vs " << b[i];
    }
}

TEST(PeakBinning, StreamingEqualsReferenceOnRandomSeries) {
    std::mt19937_64 rng(20240501);
    // The range goes past full scale so that the start values 1 and -1 can survive in a bin.
    std::uniform_real_distribution<float> value(-1.3f, 1.3f);
    for (int round = 0; round < 360; ++round) {
        // The length can be smaller than the bin count, so series that leave bins empty are drawn
        // as well.
        const std::int64_t length = std::uniform_int_distribution<std::int64_t>(1, 60000)(rng);
        const std::int64_t bins = std::uniform_int_distribution<std::int64_t>(1, 700)(rng);
        std::vector<float> s(static_cast<std::size_t>(length));
        const int kind = round % 6;
        for (float& v : s) {
            v = value(rng);
            // Zeros of both signs and NaNs, where the order of equal values shows: a bin whose
            // max (or min) is zero keeps the first zero it met, of whichever sign.
            const float zero = (rng() % 2) ? 0.0f : -0.0f;
            if (kind == 1 && rng() % 3 == 0) v = zero;
            if (kind == 2 && rng() % 50 == 0) v = kNaN;
            if (kind == 3) v = zero;
            // Kind 4 has nothing above zero, so a bin's maximum is often a zero whose sign depends
            // on the order of samples. Kind 5 does the same for the minimum.
            if (kind == 4) v = (rng() % 4 == 0) ? zero : -std::fabs(v);
            if (kind == 5) v = (rng() % 4 == 0) ? zero : std::fabs(v);
        }
        const BinnedPeaks ref = bin_peaks(s, bins);

        // A predicted length off by up to two blocks (times the bin count) either way.
        const std::int64_t off = std::uniform_int_distribution<std::int64_t>(-2 * bins, 2 * bins)(rng);
        // An error of 2 * bins frames moves the block size by at most 2, which the candidates must
        // cover. For a short series length + off can be zero or negative, and the real block size
        // must still be among them, as finish has to give a result.
        StreamingBinner binner(bins, StreamingBinner::candidates_around(length + off, bins));
        // Pushed in runs of uneven length, like decoded buffers.
        std::size_t at = 0;
        while (at < s.size()) {
            const std::size_t n = std::min<std::size_t>(s.size() - at, 1 + rng() % 3000);
            binner.push(std::span<const float>(s.data() + at, n));
            at += n;
        }
        EXPECT_EQ(binner.frames(), length);
        const auto got = binner.finish();
        ASSERT_TRUE(got.has_value()) << "length " << length << " bins " << bins << " off " << off;
        SCOPED_TRACE("length " + std::to_string(length) + " bins " + std::to_string(bins));
        EXPECT_EQ(got->block_size, ref.block_size);
        expect_identical(got->min, ref.min, "min");
        expect_identical(got->max, ref.max, "max");

        // The same series cut into segments binned apart (cuts anywhere, inside bins too) and
        // appended in order: a bin split between segments folds as if pushed whole.
        const auto cands = StreamingBinner::candidates_around(length + off, bins);
        // The ends 0 and length make the segments cover the whole series. Up to four more cuts are
        // drawn and may coincide, which gives an empty segment.
        std::vector<std::int64_t> cuts = {0, length};
        for (int c = static_cast<int>(rng() % 5); c > 0; --c) cuts.push_back(std::uniform_int_distribution<std::int64_t>(0, length)(rng));
        std::sort(cuts.begin(), cuts.end());
        StreamingBinner whole(bins, cands, 0);
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            // The third argument is the segment's first frame within the whole series; the part
            // needs it to know which bin its first samples fall in.
            StreamingBinner part(bins, cands, cuts[c]);
            part.push(std::span<const float>(s.data() + cuts[c], static_cast<std::size_t>(cuts[c + 1] - cuts[c])));
            if (c == 0) {
                // The first part becomes the accumulator, so append is used from the second part
                // on.
                whole = std::move(part);
            } else {
                ASSERT_TRUE(whole.append(part));
            }
        }
        EXPECT_EQ(whole.frames(), length);
        const auto joined = whole.finish();
        ASSERT_TRUE(joined.has_value());
        expect_identical(joined->min, ref.min, "min of segments");
        expect_identical(joined->max, ref.max, "max of segments");
    }
}

TEST(PeakBinning, AppendTakesOnlyTheSegmentThatFollows) {
    StreamingBinner first(100, {10}, 0);
    first.push(std::vector<float>(500, 0.25f));
    struct Case {
        const char* what;
        StreamingBinner later;
        bool fits;
    };
    // The first segment covers frames 0 to 499, so only one that starts at 500 with the same bin
    // count and block sizes fits.
    Case cases[] = {
        {"starts where the first ends", StreamingBinner(100, {10}, 500), true},
        {"leaves a gap", StreamingBinner(100, {10}, 501), false},
        {"overlaps", StreamingBinner(100, {10}, 499), false},
        {"other block size", StreamingBinner(100, {11}, 500), false},
        {"other bin count", StreamingBinner(200, {10}, 500), false},
    };
    for (Case& c : cases) {
        // Each case works on a copy, or an accepted append would move the end for the next case.
        StreamingBinner b = first;
        c.later.push(std::vector<float>(500, -0.5f));
        EXPECT_EQ(b.append(c.later), c.fits) << c.what;
        // A refused append must leave the frame count at 500.
        EXPECT_EQ(b.frames(), c.fits ? 1000 : 500) << c.what;
    }
}

TEST(PeakBinning, StreamingReportsAMissWhenTheBlockSizeWasNotACandidate) {
    std::vector<float> s(100000, 0.5f);
    StreamingBinner far_off(100, StreamingBinner::candidates_around(10000, 100));  // block 98..102 vs 1000
    far_off.push(s);
    EXPECT_FALSE(far_off.finish().has_value());

    // With no candidates the binner still counts frames, but finish has nothing to return.
    StreamingBinner counting(100, {});
    counting.push(s);
    EXPECT_EQ(counting.frames(), 100000);
    EXPECT_FALSE(counting.finish().has_value());

    // 100,000 samples over 100 bins give block size 1000, the one candidate here.
    StreamingBinner exact(100, {1000});
    exact.push(s);
    const auto p = exact.finish();
    ASSERT_TRUE(p.has_value());
    expect_identical(p->max, bin_peaks(s, 100).max, "max");
}

}  // namespace
}  // namespace qeb::waveform
