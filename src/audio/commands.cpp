/*
 * Binds the audio command names to the functions that do the work, so that a call arriving by name
 * ends up in the audio code. Handlers take named arguments out of the Call, pass them to one
 * function and wrap its result in the Reply form that fits: serialised JSON, plain text, a list of
 * texts or a number. They keep no state of their own and catch nothing, so an exception from the
 * audio code leaves the handler as it is. The argument names are the contract with the callers and
 * must change on both sides together.
 */
#include "audio/commands.hpp"

#include <nlohmann/json.hpp>

#include "audio/audio_prep.hpp"
#include "audio/channel_split.hpp"
#include "audio/channel_tools.hpp"
#include "audio/convert.hpp"
#include "audio/cutting.hpp"
#include "audio/file_picker.hpp"
#include "audio/fls_parser.hpp"
#include "audio/import.hpp"
#include "audio/playback_chunks.hpp"
#include "audio/probe.hpp"
#include "audio/trm_repair.hpp"
#include "bridge/command_table.hpp"
#include "core/json.hpp"
#include "core/dialogs.hpp"

namespace qeb::audio {

using bridge::Call;
using bridge::Reply;

void register_audio_commands(bridge::CommandTable& table) {
    table.set_handler("ffprobe_audio", [](Call& call) {
        return Reply::json_text(ffprobe_audio_text(call.text("filePath")));
    });
    // Kept in a variable because two command names share it; the conversion does not depend on
    // which of them was called.
    auto convert = [](Call& call) {
        return Reply::json_text(to_json(convert_to_mp3(call.text("filePath"), call.opt_text("transcriptId"))));
    };
    table.set_handler("convert_trm_to_mp3", convert);
    table.set_handler("convert_m4a_to_mp3", convert);
    table.set_handler("concatenate_audio_files", [](Call& call) {
        return Reply::json_text(to_json(concatenate_audio_files(call.texts("filePaths"))));
    });
    // An empty segmentSeconds is passed on as such; segment_audio_file then cuts at 600 seconds.
    table.set_handler("segment_audio_file", [](Call& call) {
        return Reply::json_text(to_json(segment_audio_file(call.text("filePath"), call.opt_u32("segmentSeconds"),
                                                           call.opt_text("transcriptId"))));
    });
    // With no channelIndex the cut is a mono mix of the source's channels, otherwise that one
    // channel alone.
    table.set_handler("extract_audio_segment", [](Call& call) {
        return Reply::text(extract_audio_segment(call.text("filePath"), call.number("startSec"),
                                                 call.number("endSec"), call.opt_i32("channelIndex")));
    });
    table.set_handler("get_playback_chunks", [](Call& call) {
        return Reply::json_text(to_json(playback_chunks(call.text("filePath"))));
    });
    table.set_handler("export_channel_with_gain", [](Call& call) {
        return Reply::text(
            export_channel_with_gain(call.text("filePath"), call.i32("channelIndex"), call.number("gain")));
    });
    table.set_handler("remix_with_channel_boosts", [](Call& call) {
        return Reply::text(remix_with_channel_boosts(call.text("filePath"), call.numbers("boosts")));
    });

    // The reader turns the JSON argument into a typed value inside std::any, and the handler below
    // asks for it by type, so the two must be changed together.
    table.set_arg_reader("process_audio_files", "request",
                         [](const nlohmann::json& v) -> std::any { return read_audio_processing_request(v); });
    table.set_handler("process_audio_files", [](Call& call) {
        return Reply::text(process_audio_files(call.app(), call.record<AudioProcessingRequest>("request")));
    });
    table.set_handler("start_audio_prep_job", [](Call& call) {
        // The job manager is a pointer that may be unset, so it is tested before the dereference
        // on the next line.
        if (!call.app().jobs) throw qeb::Error("state not managed: JobManager");
        std::string id = start_audio_prep_job(*call.app().jobs, call.texts("filePaths"), call.opt_text("transcriptId"));
        // A braced pair whose first element is a string becomes a JSON object, here {"jobId":
        // "..."}, and not an array.
        return Reply(nlohmann::json{{"jobId", std::move(id)}});
    });
    table.set_handler("get_audio_prep_job", [](Call& call) {
        return Reply::json_text(get_audio_prep_job(call.manager(), call.text("jobId")));
    });
    table.set_handler("split_audio_channels", [](Call& call) {
        return Reply::json_text(
            qeb::write_json(split_audio_channels(call.app(), call.text("filePath"), call.opt_text("transcriptId"))));
    });
    table.set_handler("ensure_trm_playback_assets", [](Call& call) {
        return Reply::json_text(to_json(ensure_trm_playback_assets(call.app(), call.text("transcriptId"))));
    });
    table.set_handler("list_trm_files_in_directory", [](Call& call) {
        return Reply::text_list(list_trm_files_in_directory(call.text("dirPath")));
    });
    table.set_handler("parse_fls_metadata", [](Call& call) {
        return Reply::json_text(to_json(parse_fls_file(call.text("flsPath"))));
    });
    table.set_handler("get_file_size", [](Call& call) { return Reply::u64(get_file_size(call.text("filePath"))); });
    table.set_handler("select_files", [](Call& call) {
        return Reply::text_list(select_files(call.app().service<DialogService>()));
    });
}

}  // namespace qeb::audio
