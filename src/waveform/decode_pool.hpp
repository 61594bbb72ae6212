#pragma once
// A fixed set of worker threads for peak decodes, shared by the channel and chunk fan-outs so
// that a 3-hour recording cut into 18 chunks never runs 18 decodes (and 18 decoders' memory) at
// once. Tasks are leaves: they never wait for other tasks or for peak locks, so callers waiting
// on their results can never starve the pool.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace qeb::waveform {

class DecodePool {
public:
    // `workers` 0 counts as 1. Threads start with the first task.
    explicit DecodePool(std::size_t workers);
    // Runs the tasks still queued, then joins the workers.
    ~DecodePool();
    DecodePool(const DecodePool&) = delete;
    DecodePool& operator=(const DecodePool&) = delete;

    // Queues a task (it must not throw). Throws std::system_error when no worker thread could be
    // started at all.
    void submit(std::function<void()> task);
    std::size_t workers() const { return max_workers_; }

    // The process-wide pool: one worker per core. Never destroyed, so a decode still running at
    // exit does not hold the process up.
    static DecodePool& shared();

private:
    void work();

    const std::size_t max_workers_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;  // workers waiting for a task
    bool stopping_ = false;
};

}  // namespace qeb::waveform
