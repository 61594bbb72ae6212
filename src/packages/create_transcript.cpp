/*
 * Builds a one-file request with both option flags set explicitly and hands it to the audio
 * import, whose exceptions pass through unchanged.
 */
#include "packages/create_transcript.hpp"

#include "audio/import.hpp"
#include "bridge/app_context.hpp"

namespace qeb::packages {

std::string create_transcript_for_import(bridge::AppContext& app, const std::string& main_audio_path) {
    audio::AudioProcessingRequest request;
    request.files = {main_audio_path};
    request.skip_trm_background_split = false;
    request.copy_source_audio_to_library = false;
    return audio::process_audio_files(app, request);
}

}  // namespace qeb::packages
