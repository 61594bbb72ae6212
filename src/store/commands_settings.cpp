/*
 * Connects the commands for settings, saved recipes, audio chunks and the database reset to their
 * store functions. Commands that take a structured argument are registered in two steps: an
 * argument reader turns the JSON into a record held in a std::any, and the handler fetches that
 * record by type. The secret store is looked up from the call's app each time, not captured at
 * registration.
 */
#include "store/commands_settings.hpp"

#include <any>
#include <nlohmann/json.hpp>

#include "bridge/command_table.hpp"
#include "store/audio_chunks.hpp"
#include "store/reset.hpp"
#include "store/saved_recipes.hpp"
#include "store/secret_store.hpp"
#include "store/settings.hpp"
#include "store/user_settings.hpp"

namespace qeb::store {

void register_settings_recipe_chunk_commands(bridge::CommandTable& table) {
    using bridge::Call;
    using bridge::Reply;

    // Settings and user settings. The settings argument is never logged: it carries tokens.
    table.set_handler("get_setting", [](Call& call) -> Reply {
        return Reply::optional_text(get_setting(call.text("key")));
    });
    table.set_handler("save_setting", [](Call& call) -> Reply {
        save_setting(call.text("key"), call.text("value"));
        return Reply();
    });
    table.set_handler("get_user_settings", [](Call& call) -> Reply {
        return Reply::json_text(user_settings_json(get_user_settings(secret_store_of(call.app()), true)));
    });
    // The type stored in the std::any and the one named in call.record<...>() below must be
    // exactly the same, because std::any does not convert. Changing what the reader returns means
    // changing the handler too.
    table.set_arg_reader("update_user_settings", "settings",
                         [](const nlohmann::json& v) -> std::any { return read_user_settings(v); });
    table.set_handler("update_user_settings", [](Call& call) -> Reply {
        update_user_settings(secret_store_of(call.app()), call.record<UserSettings>("settings"));
        return Reply();
    });

    // Saved recipes.
    table.set_handler("list_saved_recipes", [](Call&) -> Reply {
        return Reply::json_text(saved_recipe_summaries_json(list_saved_recipes()));
    });
    table.set_handler("get_saved_recipe", [](Call& call) -> Reply {
        auto recipe = get_saved_recipe(call.text("id"));
        // An unknown id is answered with an empty reply, not an error.
        if (!recipe) return Reply();
        return Reply::json_text(saved_recipe_json(*recipe));
    });
    table.set_arg_reader("save_saved_recipe", "input",
                         [](const nlohmann::json& v) -> std::any { return read_save_saved_recipe_input(v); });
    table.set_handler("save_saved_recipe", [](Call& call) -> Reply {
        // The reply is built from the recipe that the save returns, not from the input.
        return Reply::json_text(saved_recipe_json(save_saved_recipe(call.record<SaveSavedRecipeInput>("input"))));
    });
    table.set_handler("delete_saved_recipe", [](Call& call) -> Reply {
        delete_saved_recipe(call.text("id"));
        return Reply();
    });

    // Audio chunks.
    table.set_handler("get_audio_chunks", [](Call& call) -> Reply {
        // Not a pure read: when a listed file is gone, get_audio_chunks deletes the transcript's
        // rows and the reply is an empty list.
        return Reply::json_text(audio_chunk_rows_json(get_audio_chunks(call.text("transcriptId"))));
    });
    table.set_arg_reader("save_audio_chunks", "chunks",
                         [](const nlohmann::json& v) -> std::any { return read_audio_chunk_inserts(v); });
    table.set_handler("save_audio_chunks", [](Call& call) -> Reply {
        save_audio_chunks(call.text("transcriptId"), call.record<std::vector<AudioChunkInsert>>("chunks"));
        return Reply();
    });

    // Deleting all local data.
    table.set_handler("clear_local_database", [](Call& call) -> Reply {
        clear_local_database(secret_store_of(call.app()));
        return Reply();
    });
}

}  // namespace qeb::store
