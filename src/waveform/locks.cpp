#include "waveform/locks.hpp"

namespace qeb::waveform {

std::shared_ptr<std::mutex> PeakLockRegistry::lock_for(std::string_view transcript_id) {
    std::lock_guard lock(mutex_);
    auto it = locks_.find(transcript_id);
    if (it == locks_.end()) it = locks_.emplace(std::string(transcript_id), std::make_shared<std::mutex>()).first;
    return it->second;
}

std::size_t PeakLockRegistry::size() const {
    std::lock_guard lock(mutex_);
    return locks_.size();
}

// Never destroyed: a job body still holding a lock at exit must not meet a dead registry.
PeakLockRegistry& waveform_peak_compute_mutexes() {
    static auto* registry = new PeakLockRegistry;
    return *registry;
}

PeakLockRegistry& channel_peak_compute_mutexes() {
    static auto* registry = new PeakLockRegistry;
    return *registry;
}

}  // namespace qeb::waveform
