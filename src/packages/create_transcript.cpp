#include "packages/create_transcript.hpp"

#include "bridge/app_context.hpp"

// The audio import's service, when the audio library is part of the build.
#if defined(QEB_PACKAGES_HAVE_AUDIO) && __has_include("audio/import.hpp")
#include "audio/import.hpp"
#define QEB_PACKAGES_USE_AUDIO_IMPORT 1
#else
#include "core/ids.hpp"
#include "core/paths.hpp"
#include "core/time.hpp"
#include "store/db.hpp"
#include "store/schema.hpp"
#include "store/sqlite.hpp"
#endif

namespace qeb::packages {

#ifdef QEB_PACKAGES_USE_AUDIO_IMPORT

std::string create_transcript_for_import(bridge::AppContext& app, const std::string& main_audio_path) {
    audio::AudioProcessingRequest request;
    request.files = {main_audio_path};
    request.skip_trm_background_split = false;
    request.copy_source_audio_to_library = false;
    return audio::process_audio_files(app, request);
}

#else

// A build without the audio library: the row is inserted the way the audio import inserts it
// (status "AUDIO_ONLY", the file's last component as filename, file_url and source_file_path set
// to the path, empty case details), but no probe or peak job is queued.
std::string create_transcript_for_import(bridge::AppContext& /*app*/, const std::string& main_audio_path) {
    const std::string id = new_uuid_v4();
    store::Connection conn = store::open_db();
    store::ensure_transcripts_table(conn);
    conn.prepare(
            "INSERT INTO simple_transcripts (id, filename, status, created_at, file_url, source_file_path, "
            "case_metadata) VALUES (?1, ?2, 'AUDIO_ONLY', ?3, ?4, ?4, '')")
        .bind_text(1, id)
        .bind_text(2, last_component(main_audio_path).value_or(main_audio_path))
        .bind_text(3, rfc3339_now())
        .bind_text(4, main_audio_path)
        .run();
    return id;
}

#endif

}  // namespace qeb::packages
