/*
 * Fans decodes out to the pool, one task per path, and gathers the outcomes by waiting on the
 * futures in list order. A task turns whatever its decode throws into an outcome, so failures
 * reach the gathering loops as values. The loops treat them differently: the stitched form gives
 * up at the first failure in list order and sets the shared `abandoned` flag so queued tasks skip
 * their work, while the channel form logs the failure and goes on. Early decodes go through the
 * same task code, and their shared futures are merged into the channel form.
 */
#include "waveform/fanout.hpp"

#include <atomic>
#include <chrono>
#include <fmt/format.h>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "core/error.hpp"
#include "core/log.hpp"
#include "core/numtext.hpp"
#include "waveform/decoder.hpp"

namespace qeb::waveform {
namespace {

using Clock = std::chrono::steady_clock;

std::int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

using Outcome = FileDecodeOutcome;

// Queues one decode per path on the pool. Once `abandoned` is set, tasks that have not started
// yet do nothing (their results would be dropped anyway).
std::vector<std::future<Outcome>> start_all(const std::vector<std::string>& paths, std::int32_t channel,
                                            std::int64_t bins, DecodePool& pool,
                                            const std::shared_ptr<std::atomic<bool>>& abandoned) {
    std::vector<std::future<Outcome>> futures;
    futures.reserve(paths.size());
    for (const std::string& path : paths) {
        // Held by a shared pointer because a promise can only be moved: the closure stays
        // copyable, and the promise lives as long as the task even if the caller has already left
        // by an exception.
        auto promise = std::make_shared<std::promise<Outcome>>();
        futures.push_back(promise->get_future());
        pool.submit([promise, path, channel, bins, abandoned] {
            Outcome out;
            // Looked at once, before the decode begins; a decode already running goes on to its
            // end. The promise is still fulfilled here, so a reader of this future gets an outcome
            // and not a broken_promise error.
            if (abandoned->load()) {
                out.error = "abandoned";
                promise->set_value(std::move(out));
                return;
            }
            try {
                out.dto = compute_waveform_peaks_for_channel_sync(path, channel, bins);
            } catch (const Error& e) {
                // A decoder failure keeps its text, anything else only raises the flag. On that
                // second route both `dto` and `error` stay empty, which is why the readers test
                // `panicked` first.
                out.error = e.what();
            } catch (...) {
                out.panicked = true;
            }
            promise->set_value(std::move(out));
        });
    }
    return futures;
}

}  // namespace

// No one outside the task keeps this `abandoned` flag, so it stays false and the decode is not
// skipped. One path gives exactly one future, which makes front() valid; sharing it lets copies of
// the result be read, and read more than once.
EarlyChannelDecode start_channel_file_decode(const std::string& path, std::int64_t bins, DecodePool& pool) {
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    auto futures = start_all({path}, 0, bins, pool, abandoned);
    return EarlyChannelDecode{bins, futures.front().share()};
}

WaveformPeaksDto compute_stitched_mix_chunk_peaks_sync(const std::vector<std::string>& chunk_paths,
                                                      std::int32_t channel_index, std::int64_t bins_per_chunk,
                                                      DecodePool& pool) {
    if (chunk_paths.empty()) throw Error("No mix chunk paths");
    const auto started = Clock::now();
    if (log::enabled()) {
        log::info(fmt::format("[qeb:waveform] stitched_mix_chunks begin chunks={} bins_per_chunk={} channel_index={}",
                              chunk_paths.size(), bins_per_chunk, channel_index));
    }
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    // The futures come back in the order of `chunk_paths`, and both the error choice and the
    // joining below rely on that.
    auto futures = start_all(chunk_paths, channel_index, bins_per_chunk, pool, abandoned);

    std::vector<WaveformPeaksDto> decoded;
    decoded.reserve(futures.size());
    for (auto& f : futures) {
        // Waits in list order, not in order of completion: if chunk 2 fails while chunk 0 is still
        // decoding, chunks 0 and 1 are waited for first, and a failure of theirs is the one
        // reported.
        Outcome out = f.get();
        if (out.panicked) {
            abandoned->store(true);
            throw Error("mix chunk peak decode thread panicked");
        }
        if (!out.dto) {
            // Set before throwing so that tasks still queued do no decoding. Unlike those of
            // std::async, these futures do not block when destroyed, so the error leaves at once
            // while running decodes finish on their own copies of the arguments.
            abandoned->store(true);
            throw Error(out.error);
        }
        decoded.push_back(std::move(*out.dto));
    }
    const auto joined = Clock::now();

    WaveformPeaksDto dto;
    std::size_t total = 0;
    for (const auto& p : decoded) total += p.min.size();
    dto.min.reserve(total);
    dto.max.reserve(total);
    // List order is time order here, so chunks are appended as they stand. Chunks of 500, 500 and
    // 320 bins lasting 10, 10 and 6.4 seconds give 1320 bins and 26.4 seconds.
    for (const auto& p : decoded) {
        dto.min.insert(dto.min.end(), p.min.begin(), p.min.end());
        dto.max.insert(dto.max.end(), p.max.begin(), p.max.end());
        dto.duration += p.duration;
    }
    dto.bins = static_cast<std::int64_t>(dto.min.size());
    if (log::enabled()) {
        log::info(fmt::format("[qeb:waveform] stitched_mix_chunks done chunks={} bins_out={} duration_sec={} "
                              "join_decode_ms={} stitch_concat_ms={} total_ms={}",
                              chunk_paths.size(), dto.bins, fmt_fixed(dto.duration, 2),
                              std::chrono::duration_cast<std::chrono::milliseconds>(joined - started).count(),
                              ms_since(joined), ms_since(started)));
    }
    return dto;
}

nlohmann::json decode_all_channel_peaks_parallel(const std::vector<std::string>& paths, std::int64_t bins_per_file,
                                                 DecodePool& pool, const EarlyChannelDecodes& early) {
    const auto started = Clock::now();
    if (log::enabled()) {
        log::info(fmt::format("[qeb:waveform] all_channel_peaks begin paths_len={} bins_per_channel={}", paths.size(),
                              bins_per_file));
    }
    std::vector<std::string> missing;
    for (const std::string& p : paths) {
        auto it = early.find(p);
        // An early decode made for other bins does not count, and its file is decoded afresh.
        // `missing` keeps the order of `paths`, and a path listed twice is entered twice.
        if (it == early.end() || it->second.bins != bins_per_file) missing.push_back(p);
    }
    auto abandoned = std::make_shared<std::atomic<bool>>(false);
    auto started_here = start_all(missing, 0, bins_per_file, pool, abandoned);

    nlohmann::json out = nlohmann::json::object();
    std::size_t next_here = 0;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        auto it = early.find(paths[i]);
        // Must stay the exact opposite of the test that filled `missing`, or `next_here` would
        // hand a path another file's outcome. With paths a, b, c and an early decode for b, a
        // takes started_here[0], b its early outcome, and c started_here[1].
        const bool took_early = it != early.end() && it->second.bins == bins_per_file;
        Outcome o = took_early ? it->second.outcome.get() : started_here[next_here++].get();
        if (o.panicked) {
            log::warn("[qeb:audio] channel peak decode thread panicked \u2013 skipping one path");
            // Skipping leaves a gap and does not renumber: when the second of three files fails,
            // the keys are "0" and "2", so a key still tells the position in `paths`.
            continue;
        }
        if (!o.dto) {
            log::warn(fmt::format("[qeb:audio] Channel {} peaks failed: {} \u2013 skipping", i, o.error));
            continue;
        }
        const WaveformPeaksDto& d = *o.dto;
        nlohmann::json member = nlohmann::json::object();
        member["bins"] = d.bins;
        // Written as null when not finite, like every 64-bit number.
        member["duration"] = d.duration;
        nlohmann::json mx = nlohmann::json::array();
        nlohmann::json mn = nlohmann::json::array();
        // The json type has no reserve of its own, so the underlying vector is reached directly;
        // this needs the value to be an array already, as json::array() made it.
        mx.get_ref<nlohmann::json::array_t&>().reserve(d.max.size());
        mn.get_ref<nlohmann::json::array_t&>().reserve(d.min.size());
        // Widening is exact but shows the 32-bit rounding: a peak of 0.1f is written as
        // 0.10000000149011612.
        for (float v : d.max) mx.push_back(static_cast<double>(v));
        for (float v : d.min) mn.push_back(static_cast<double>(v));
        member["max"] = std::move(mx);
        member["min"] = std::move(mn);
        // Keys are kept sorted as text, so "10" comes before "2" when iterating; look channels up
        // by key and do not rely on their order.
        out[std::to_string(i)] = std::move(member);
    }
    if (log::enabled()) {
        log::info(fmt::format("[qeb:waveform] all_channel_peaks done paths_len={} json_keys={} total_ms={}",
                              paths.size(), out.size(), ms_since(started)));
    }
    return out;
}

}  // namespace qeb::waveform
