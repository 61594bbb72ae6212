#pragma once
// Per-transcript peak locks: two process-wide registries (mix peaks, channel peaks) mapping a
// transcript id, compared exactly, to one shared lock. Entries are made on first request and
// never removed; the two registries are independent.
//
// Who waits: command calls (each on its own worker of the bridge's unbounded pool) and job
// bodies (which keep their job slot while they wait). The holder's work needs only the decode
// pool, child processes and the database, none of which a waiter ever occupies, so waiting with
// a blocking lock cannot starve the holder.

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace qeb::waveform {

class PeakLockRegistry {
public:
    std::shared_ptr<std::mutex> lock_for(std::string_view transcript_id);
    std::size_t size() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<std::mutex>, std::less<>> locks_;
};

// WF_PEAK_COMPUTE_MUTEXES / CH_PEAK_COMPUTE_MUTEXES.
PeakLockRegistry& waveform_peak_compute_mutexes();
PeakLockRegistry& channel_peak_compute_mutexes();

inline std::shared_ptr<std::mutex> waveform_peak_compute_mutex_for(std::string_view transcript_id) {
    return waveform_peak_compute_mutexes().lock_for(transcript_id);
}
inline std::shared_ptr<std::mutex> channel_peak_compute_mutex_for(std::string_view transcript_id) {
    return channel_peak_compute_mutexes().lock_for(transcript_id);
}

}  // namespace qeb::waveform
