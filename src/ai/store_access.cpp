// The two things the AI client takes from the store: the user's tokens (from the context's secret
// store, through the user settings) and a transcript's working folder.

#include "ai/service.hpp"
#include "ai/traces.hpp"
#include "store/secret_store.hpp"
#include "store/user_settings.hpp"
#include "store/working_dirs.hpp"

namespace qeb::ai {

SettingsSource store_settings_source(const bridge::AppContext& app) {
    return [&app] {
        const store::UserSettings s = store::get_user_settings(store::secret_store_of(app));
        return ServiceTokens{s.replicate_token, s.hf_token};
    };
}

TranscriptDirFn default_transcript_dir() {
    return [](std::string_view id) { return store::get_transcript_dir(id); };
}

}  // namespace qeb::ai
