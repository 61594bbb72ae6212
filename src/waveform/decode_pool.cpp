#include "waveform/decode_pool.hpp"

#include "core/cpu.hpp"

#include <system_error>

namespace qeb::waveform {

DecodePool::DecodePool(std::size_t workers) : max_workers_(workers == 0 ? 1 : workers) {}

DecodePool::~DecodePool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void DecodePool::submit(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        // One more worker while there is more queued work than idle hands, up to the limit.
        if (threads_.size() < max_workers_ && queue_.size() > idle_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                if (threads_.empty()) {
                    queue_.pop_back();
                    throw;
                }
                // Fewer workers than wished for: the ones running take the task.
            }
        }
    }
    cv_.notify_one();
}

void DecodePool::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        cv_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (queue_.empty()) return;  // stopping and nothing left
        std::function<void()> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        task();
        lock.lock();
    }
}

DecodePool& DecodePool::shared() {
    static DecodePool* pool = [] {
        return new DecodePool(qeb::usable_cores());
    }();
    return *pool;
}

}  // namespace qeb::waveform
