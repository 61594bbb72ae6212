#include "waveform/binning.hpp"

#include <algorithm>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qeb::waveform {

std::int64_t clamp_bin_count(std::optional<std::int64_t> requested, std::int64_t fallback) {
    if (!requested) return fallback;
    return std::clamp(*requested, kMinBins, kMaxBins);
}

std::int64_t block_size_for(std::int64_t frames, std::int64_t bins) {
    const std::int64_t b = frames / bins;
    return b < 1 ? 1 : b;
}

BinnedPeaks bin_peaks(std::span<const float> samples, std::int64_t bins) {
    const auto total = static_cast<std::int64_t>(samples.size());
    BinnedPeaks out;
    out.block_size = block_size_for(total, bins);
    out.min.reserve(static_cast<std::size_t>(bins));
    out.max.reserve(static_cast<std::size_t>(bins));
    for (std::int64_t j = 0; j < bins; ++j) {
        const std::int64_t start = j * out.block_size;
        const std::int64_t end = std::min(start + out.block_size, total);
        float mn = 0.0f;
        float mx = 0.0f;
        if (start < end) {
            mn = 1.0f;
            mx = -1.0f;
            for (std::int64_t i = start; i < end; ++i) {
                const float s = samples[static_cast<std::size_t>(i)];
                if (s > mx) mx = s;
                if (s < mn) mn = s;
            }
        }
        out.min.push_back(mn);
        out.max.push_back(mx);
    }
    return out;
}

namespace {

// Strict folds of one run of samples: the first occurrence of the largest / smallest value,
// -inf / +inf when the run holds only NaN. Folding these per-run results into a bin with the
// same strict comparisons gives exactly what folding every sample would.
//
// Vector lanes each fold their own share strictly (MAXPS/MINPS pick their second operand on
// NaN and on equal values, i.e. keep the earlier sample), and the lanes are combined strictly.
// Equal values have equal bits except for zeros, so only a result of zero may carry the wrong
// sign: it is then replaced by the run's first zero, which is what a sequential fold keeps.
inline void fold_run(const float* p, std::int64_t n, float& out_max, float& out_min) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    float mx = -kInf;
    float mn = kInf;
    std::int64_t i = 0;
#if defined(__SSE2__)
    if (n >= 16) {
        __m128 mx0 = _mm_set1_ps(-kInf);
        __m128 mx1 = mx0;
        __m128 mn0 = _mm_set1_ps(kInf);
        __m128 mn1 = mn0;
        for (; i + 8 <= n; i += 8) {
            const __m128 a = _mm_loadu_ps(p + i);
            const __m128 b = _mm_loadu_ps(p + i + 4);
            mx0 = _mm_max_ps(a, mx0);
            mx1 = _mm_max_ps(b, mx1);
            mn0 = _mm_min_ps(a, mn0);
            mn1 = _mm_min_ps(b, mn1);
        }
        alignas(16) float lanes_max[8];
        alignas(16) float lanes_min[8];
        _mm_store_ps(lanes_max, mx0);
        _mm_store_ps(lanes_max + 4, mx1);
        _mm_store_ps(lanes_min, mn0);
        _mm_store_ps(lanes_min + 4, mn1);
        for (int l = 0; l < 8; ++l) {
            if (lanes_max[l] > mx) mx = lanes_max[l];
            if (lanes_min[l] < mn) mn = lanes_min[l];
        }
    }
#endif
    for (; i < n; ++i) {
        const float s = p[i];
        if (s > mx) mx = s;
        if (s < mn) mn = s;
    }
    if (mx == 0.0f || mn == 0.0f) {
        for (std::int64_t j = 0; j < n; ++j) {
            if (p[j] == 0.0f) {
                if (mx == 0.0f) mx = p[j];
                if (mn == 0.0f) mn = p[j];
                break;
            }
        }
    }
    out_max = mx;
    out_min = mn;
}

}  // namespace

StreamingBinner::StreamingBinner(std::int64_t bins, std::vector<std::int64_t> candidates, std::int64_t start)
    : bins_(bins), start_(start < 0 ? 0 : start), pos_(start_) {
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (std::int64_t b : candidates) {
        if (b < 1) continue;
        const std::int64_t bin = std::min(start_ / b, bins_);
        Candidate c{b, bin, (bin + 1) * b, std::vector<float>(static_cast<std::size_t>(bins), 1.0f),
                    std::vector<float>(static_cast<std::size_t>(bins), -1.0f)};
        cands_.push_back(std::move(c));
    }
}

bool StreamingBinner::append(const StreamingBinner& later) {
    if (later.bins_ != bins_ || later.start_ != pos_ || later.cands_.size() != cands_.size()) return false;
    for (std::size_t i = 0; i < cands_.size(); ++i) {
        if (cands_[i].block != later.cands_[i].block) return false;
    }
    // Bins the later segment never reached still hold the starting values (max -1.0, min +1.0),
    // which the strict comparisons never take; among equal values the earlier segment's stays,
    // as in a sequential fold.
    for (std::size_t i = 0; i < cands_.size(); ++i) {
        Candidate& c = cands_[i];
        const Candidate& l = later.cands_[i];
        for (std::size_t j = 0; j < c.max.size(); ++j) {
            if (l.max[j] > c.max[j]) c.max[j] = l.max[j];
            if (l.min[j] < c.min[j]) c.min[j] = l.min[j];
        }
        c.bin = l.bin;
        c.boundary = l.boundary;
    }
    pos_ = later.pos_;
    return true;
}

void StreamingBinner::push(std::span<const float> samples) {
    const float* p = samples.data();
    std::int64_t left = static_cast<std::int64_t>(samples.size());
    while (left > 0) {
        // The run ends at the input's end or at the nearest bin boundary of any candidate that
        // still has bins to fill.
        std::int64_t end = pos_ + left;
        bool active = false;
        for (const Candidate& c : cands_) {
            if (c.bin >= bins_) continue;
            active = true;
            if (c.boundary < end) end = c.boundary;
        }
        if (!active) {
            pos_ += left;
            return;
        }
        const std::int64_t len = end - pos_;
        float rmx;
        float rmn;
        fold_run(p, len, rmx, rmn);
        for (Candidate& c : cands_) {
            if (c.bin >= bins_) continue;
            const auto j = static_cast<std::size_t>(c.bin);
            if (rmx > c.max[j]) c.max[j] = rmx;
            if (rmn < c.min[j]) c.min[j] = rmn;
            if (c.boundary == end) {
                ++c.bin;
                c.boundary += c.block;
            }
        }
        p += len;
        left -= len;
        pos_ = end;
    }
}

std::optional<BinnedPeaks> StreamingBinner::finish() {
    const std::int64_t block = block_size_for(pos_, bins_);
    for (Candidate& c : cands_) {
        if (c.block != block) continue;
        BinnedPeaks out;
        out.block_size = block;
        // Bins wholly past the last sample (only when there are fewer samples than bins).
        for (std::int64_t j = 0; j < bins_; ++j) {
            if (j * block < pos_) continue;
            c.min[static_cast<std::size_t>(j)] = 0.0f;
            c.max[static_cast<std::size_t>(j)] = 0.0f;
        }
        out.min = std::move(c.min);
        out.max = std::move(c.max);
        return out;
    }
    return std::nullopt;
}

std::vector<std::int64_t> StreamingBinner::candidates_around(std::int64_t predicted_frames, std::int64_t bins) {
    const std::int64_t b = block_size_for(predicted_frames < 0 ? 0 : predicted_frames, bins);
    std::vector<std::int64_t> out;
    for (std::int64_t d = -2; d <= 2; ++d) {
        if (b + d >= 1) out.push_back(b + d);
    }
    return out;
}

}  // namespace qeb::waveform
