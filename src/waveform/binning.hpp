#pragma once
// Min/max binning of a mono sample series into a fixed number of bins.
//
// The rule: with T samples and N bins, the block size is B = floor(T / N) (at least 1); bin j
// covers samples [jB, min(jB + B, T)). Its max is folded from -1.0 and its min from +1.0 with
// strict comparisons, so a NaN sample changes neither and, among equal values, the first one
// seen is kept (which decides between -0.0 and +0.0). A bin wholly past the last sample is
// (0.0, 0.0); the samples after N·B belong to no bin.
//
// bin_peaks() holds the whole series (the simple reference form). StreamingBinner gives the
// same result while the samples stream past, in memory bounded by the bin count: T is only
// known at the end, so it folds for a few candidate block sizes at once and reports a miss when
// the final block size was not among them (the decoder then runs again with the exact size).

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace qeb::waveform {

inline constexpr std::int64_t kMinBins = 100;
inline constexpr std::int64_t kMaxBins = 20000;
inline constexpr std::int64_t kDefaultMixBins = 4000;
inline constexpr std::int64_t kDefaultChannelBins = 2000;

// Absent -> `fallback`; otherwise limited to 100..20000 (signed: zero and negatives give 100).
std::int64_t clamp_bin_count(std::optional<std::int64_t> requested, std::int64_t fallback);

struct BinnedPeaks {
    std::vector<float> min;
    std::vector<float> max;
    std::int64_t block_size = 1;
};

// floor(frames / bins), at least 1. `bins` must be positive.
std::int64_t block_size_for(std::int64_t frames, std::int64_t bins);

// The reference: bins the whole series at once.
BinnedPeaks bin_peaks(std::span<const float> samples, std::int64_t bins);

class StreamingBinner {
public:
    // `bins` > 0; `candidates`: the block sizes to fold for (values below 1 and repeats are
    // dropped). With no candidate the binner only counts samples. `start`: the index of the
    // first sample pushed, for a binner that folds one segment of a longer series.
    StreamingBinner(std::int64_t bins, std::vector<std::int64_t> candidates, std::int64_t start = 0);

    void push(std::span<const float> samples);
    // Index one past the last sample pushed (the frame count for a binner started at 0).
    std::int64_t frames() const { return pos_; }

    // Folds in a binner made with the same bins and candidates whose segment starts where this
    // one ends (`later.start == frames()`); afterwards this binner stands for both segments, as
    // if every sample had been pushed into it. False, and nothing changed, when they do not fit.
    bool append(const StreamingBinner& later);

    // The bins for the final frame count, or nullopt when its block size was not a candidate.
    std::optional<BinnedPeaks> finish();

    // Block sizes around a predicted frame count: floor(predicted / bins) - 2 .. + 2 (at least 1).
    static std::vector<std::int64_t> candidates_around(std::int64_t predicted_frames, std::int64_t bins);

private:
    struct Candidate {
        std::int64_t block;
        std::int64_t bin = 0;        // bin being filled
        std::int64_t boundary;       // sample index where that bin ends
        std::vector<float> min;
        std::vector<float> max;
    };
    std::int64_t bins_;
    std::int64_t start_ = 0;
    std::int64_t pos_ = 0;
    std::vector<Candidate> cands_;
};

}  // namespace qeb::waveform
