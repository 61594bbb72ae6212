/*
 * Binds the waveform command names to handlers that read named arguments from the call, run the
 * matching store, decode or queue function, and turn its result into a reply. Handlers with peaks
 * to return share dto_reply, and those with nothing to return answer null. Failures leave a
 * handler as exceptions; two of the decode commands also pass through blocking_task, which gives
 * unexpected ones a fixed prefix.
 */
#include "waveform/commands.hpp"

#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "core/error.hpp"
#include "waveform/binning.hpp"
#include "waveform/channel_peaks.hpp"
#include "waveform/decoder.hpp"
#include "waveform/fanout.hpp"
#include "waveform/mix_peaks.hpp"
#include "waveform/peaks_store.hpp"

namespace qeb::waveform {
namespace {

using bridge::Call;
using bridge::Reply;

Reply dto_reply(const WaveformPeaksDto& dto) { return Reply::json_text(peaks_dto_json(dto)); }

// Runs the blocking part of an asynchronous command (already on a bridge worker): failure texts
// pass through; anything else broke the task and is reported inside `broken_prefix`.
template <class Fn>
auto blocking_task(const char* broken_prefix, Fn&& fn) {
    try {
        // The task runs right here, before blocking_task returns, which is why the handlers'
        // lambdas can capture the call by reference.
        return fn();
    } catch (const Error&) {
        // This handler must come first, so that an Error keeps its text and gets no prefix.
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string(broken_prefix) + e.what());
    } catch (...) {
        throw Error(std::string(broken_prefix) + "unknown");
    }
}

}  // namespace

void register_waveform_commands(bridge::CommandTable& table) {
    table.set_handler("get_waveform_peaks", [](Call& call) -> Reply {
        const auto dto = get_waveform_peaks(call.text("transcriptId"));
        // No peaks for the transcript is a normal answer, sent as null rather than as an error.
        if (!dto) return nullptr;
        return dto_reply(*dto);
    });

    table.set_handler("save_waveform_peaks", [](Call& call) -> Reply {
        save_waveform_peaks(call.text("transcriptId"), call.i64("bins"), call.number("duration"), call.text("peaksMin"),
                            call.text("peaksMax"));
        return nullptr;
    });

    table.set_handler("update_transcript_channel_peaks", [](Call& call) -> Reply {
        update_transcript_channel_peaks(call.text("id"), call.text("channelPeaksJson"));
        return nullptr;
    });

    table.set_handler("compute_waveform_peaks_for_channel", [](Call& call) -> Reply {
        return blocking_task("waveform blocking task panicked: ", [&] {
            // maxBins is passed on as received: the decoder takes 2000 when it is absent and
            // limits it to 100..20000. It also treats a negative channelIndex as channel 0.
            return dto_reply(compute_waveform_peaks_for_channel_sync(call.text("filePath"), call.i32("channelIndex"),
                                                                     call.opt_i64("maxBins")));
        });
    });

    table.set_handler("compute_stitched_waveform_peaks_for_mix_chunks", [](Call& call) -> Reply {
        // Limited here, before the task: 50 becomes 100 and 30000 becomes 20000, while an absent
        // value gives the default as it stands.
        const std::int64_t bins = clamp_bin_count(call.opt_i64("binsPerChunk"), kDefaultBinsPerChunk);
        return blocking_task("stitched peaks join error: ", [&] {
            return dto_reply(
                compute_stitched_mix_chunk_peaks_sync(call.texts("chunkFilePaths"), call.i32("channelIndex"), bins));
        });
    });

    table.set_handler("compute_and_save_waveform_peaks", [](Call& call) -> Reply {
        return dto_reply(compute_and_save_waveform_peaks(call.app(), call.text("transcriptId"), call.text("filePath"),
                                                         call.opt_i64("maxBins")));
    });

    table.set_handler("enqueue_waveform_peaks_for_transcript", [](Call& call) -> Reply {
        return Reply(enqueue_waveform_peaks_for_transcript(call.app(), call.text("transcriptId"),
                                                           call.opt_text("filePath")));
    });

    table.set_handler("compute_and_save_all_channel_peaks", [](Call& call) -> Reply {
        // No early decodes are passed, so every listed file is decoded, on the shared pool. The
        // function wraps unexpected decode and store failures itself, so blocking_task is not
        // needed.
        compute_and_save_all_channel_peaks_with_lock(call.text("transcriptId"), call.texts("channelPaths"),
                                                     call.opt_i64("maxBinsPerChannel"));
        return nullptr;
    });
}

}  // namespace qeb::waveform
