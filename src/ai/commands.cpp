/*
 * Connects the AI, recipe and trace commands to the functions that carry them out. A handler reads
 * its arguments from the Call by key, calls one function of this namespace and wraps the outcome
 * as JSON text, plain text or an empty Reply. Handlers that reach the AI service share one
 * read-only environment and build a new ServiceContext from it for every call. Settings and a
 * clock injected at registration therefore reach those handlers without global state.
 */
#include "ai/commands.hpp"

#include "ai/llm.hpp"
#include "ai/predictions.hpp"
#include "ai/recipes.hpp"
#include "ai/traces.hpp"
#include "ai/uploads.hpp"
#include "bridge/command_table.hpp"
#include "core/log.hpp"

#include <memory>

namespace qeb::ai {

using bridge::Call;
using bridge::Reply;

namespace {

using Env = std::shared_ptr<const CommandEnvironment>;

// A fresh context per call: nothing is shared between calls.
ServiceContext service_context(const Env& env, const Call& call) {
    ServiceContext ctx;
    // Without injected settings the source is the store of the app behind this call, so it can
    // only be chosen here and not at registration. The other members are overwritten only when
    // set, which leaves the defaults of ServiceContext in force.
    ctx.settings = env->settings ? env->settings : store_settings_source(call.app());
    if (env->now) ctx.now = env->now;
    if (env->sleep) ctx.sleep = env->sleep;
    if (env->base_url) ctx.base_url = env->base_url;
    return ctx;
}

}  // namespace

void register_ai_commands(bridge::CommandTable& table) { register_ai_commands(table, CommandEnvironment{}); }

void register_ai_commands(bridge::CommandTable& table, CommandEnvironment environment) {
    // The lambdas copy this shared_ptr, so the environment lives as long as the table holds a
    // handler that uses it.
    const Env env = std::make_shared<const CommandEnvironment>(std::move(environment));
    // Chosen once at registration. The trace handler captures the resulting function by value and
    // needs nothing else from the environment.
    const TranscriptDirFn transcript_dir = env->transcript_dir ? env->transcript_dir : default_transcript_dir();
    table.set_handler("create_replicate_prediction", [env](Call& call) {
        CreatePredictionArgs args;
        args.audio_url = call.text("audioUrl");
        args.webhook_url = call.opt_text("webhookUrl");
        args.model_version = call.text("modelVersion");
        args.api_token = call.text("apiToken");
        args.hf_token = call.text("hfToken");
        args.prompt = call.text("prompt");
        // `caseMetadata` is accepted and not used.
        return Reply::json_text(to_json(create_replicate_prediction(service_context(env, call), args)));
    });
    table.set_handler("get_replicate_prediction", [env](Call& call) {
        return Reply::json_text(to_json(get_replicate_prediction(service_context(env, call), call.text("predictionId"))));
    });
    table.set_handler("upload_file_to_replicate", [env](Call& call) {
        return Reply::text(upload_file_to_replicate(service_context(env, call), call.text("filePath")));
    });
    table.set_handler("copy_file_to_uploads", [](Call& call) {
        return Reply::text(copy_file_to_uploads(call.text("sourcePath")));
    });
    table.set_handler("run_replicate_llm", [env](Call& call) {
        return Reply::json_text(to_json(run_replicate_llm(service_context(env, call), call.text("systemPrompt"),
                                                          call.text("userText"), call.opt_text("modelVersion"))));
    });
    table.set_handler("list_recipes", [](Call&) {
        log::info("Listing available recipes");
        return Reply::json_text(recipes_to_json(recipe_catalogue()));
    });
    // The return type is spelled out because the two returns differ: a Reply for a known recipe,
    // nullptr for an unknown id, which is not an error here.
    table.set_handler("get_recipe", [](Call& call) -> Reply {
        const std::string& id = call.text("recipeId");
        log::info("Getting recipe: " + id);
        if (auto r = find_recipe(id)) return Reply::json_text(to_json(*r));
        return nullptr;
    });
    // Turns the JSON argument into a typed record before the handler runs. The type stored in the
    // std::any and the one named in the handler's record call must be changed together.
    table.set_arg_reader("execute_recipe", "request", [](const nlohmann::json& v) -> std::any {
        RecipeExecutionRequest req;
        read_value(v, req);
        return req;
    });
    table.set_handler("execute_recipe", [](Call& call) {
        return Reply::json_text(to_json(execute_recipe(call.record<RecipeExecutionRequest>("request"))));
    });
    table.set_handler("append_usage_trace_log", [transcript_dir](Call& call) {
        append_usage_trace_log(call.text("line"), call.opt_text("transcriptId"), transcript_dir);
        return Reply();
    });
    table.set_handler("append_transcript_timing_event", [](Call& call) {
        append_transcript_timing_event(call.text("id"), call.text("eventJson"));
        return Reply();
    });
}

}  // namespace qeb::ai
