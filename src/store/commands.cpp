/*
 * Connects command names to the store's functions. A handler takes its arguments from the Call by
 * key, runs one store operation and wraps the outcome as JSON text, plain text or an empty Reply.
 * The settings, recipe and chunk commands are added through a second function. A last pass over
 * the table's entries then picks the transcript writes by name and gives them their ordering key.
 */
#include "store/commands.hpp"
#include "store/commands_settings.hpp"

#include "bridge/command_table.hpp"
#include "store/transcript.hpp"
#include "store/transcript_list.hpp"
#include "store/transcript_updates.hpp"

namespace qeb::store {

namespace {

// Carries over both halves, whether the argument was given and its value, so that a key left out
// stays distinct from one given without a value.
template <class T>
rr::Given<T> given(const bridge::Tri<T>& t) {
    return rr::Given<T>{t.given, t.value};
}

}  // namespace

void register_store_commands(bridge::CommandTable& table) {
    using bridge::Call;
    using bridge::Reply;

    // Transcript reads. Replies are built straight into one buffer and handed over as text.
    table.set_handler("get_transcript", [](Call& call) -> Reply {
        return Reply::json_text(get_transcript_json(call.text("id")));
    });
    table.set_handler("get_all_transcripts", [](Call&) -> Reply {
        return Reply::json_text(get_all_transcripts_json());
    });
    table.set_handler("get_transcript_list", [](Call& call) -> Reply {
        // The string needs a name of its own: the view passed on the next line points into it and
        // must stay valid until the JSON is built.
        const std::optional<std::string> known = call.opt_text("knownVersion");
        return Reply::json_text(get_transcript_list_json(known ? std::optional<std::string_view>(*known) : std::nullopt));
    });
    table.set_handler("delete_transcript", [](Call& call) -> Reply {
        delete_transcript(call.text("id"));
        return Reply();
    });

    // Single text-column updates: one fixed statement each.
    for (const TextColumnUpdate& member : text_column_updates()) {
        // The handler keeps a reference to the element and runs after this loop has ended, so the
        // list behind text_column_updates() must live as long as the table. Two fields drive it:
        // command is the name it answers to, and arg_key is the argument holding the new text.
        table.set_handler(member.command, [&member](Call& call) -> Reply {
            update_transcript_text_column(member, call.text("id"), call.text(member.arg_key));
            return Reply();
        });
    }
    table.set_handler("update_transcript_error", [](Call& call) -> Reply {
        update_transcript_error(call.text("id"), call.text("errorMessage"));
        return Reply();
    });
    table.set_handler("update_transcript_word_counts", [](Call& call) -> Reply {
        update_transcript_word_counts(call.text("id"), call.i64("initial"), call.i64("finalCount"));
        return Reply();
    });
    table.set_handler("update_transcript_usage_ledger", [](Call& call) -> Reply {
        // Designated initializers must follow the order in which the struct declares its fields,
        // so a new field goes in the matching place. Only usageEvents is read as a plain text; the
        // other seven may be absent.
        UsageLedger ledger{
            .usage_events = call.text("usageEvents"),
            .total_ai_cost_usd = call.opt_number("totalAiCostUsd"),
            .total_input_tokens = call.opt_i32("totalInputTokens"),
            .total_output_tokens = call.opt_i32("totalOutputTokens"),
            .last_ai_usage_at = call.opt_text("lastAiUsageAt"),
            .total_asr_cost_usd = call.opt_number("totalAsrCostUsd"),
            .total_llm_cost_usd = call.opt_number("totalLlmCostUsd"),
            .cost_by_stage_json = call.opt_text("costByStageJson"),
        };
        update_transcript_usage_ledger(call.text("id"), ledger);
        return Reply();
    });
    table.set_handler("update_transcript_review_metadata", [](Call& call) -> Reply {
        // An optional has a single empty state, which would merge a key left out with one given as
        // null. The tri_ readers and given() keep the two apart for all seven fields.
        ReviewMetadataUpdate update{
            .case_title = given(call.tri_text("caseTitle")),
            .scheduled_start_at = given(call.tri_text("scheduledStartAt")),
            .reviewer_status = given(call.tri_text("reviewerStatus")),
            .progress_percent = given(call.tri_number("progressPercent")),
            .notes_json = given(call.tri_text("notesJson")),
            .selection_history_json = given(call.tri_text("selectionHistoryJson")),
            .checkpoints_json = given(call.tri_text("checkpointsJson")),
        };
        update_transcript_review_metadata(call.text("id"), update);
        return Reply();
    });
    table.set_handler("update_transcript_data", [](Call& call) -> Reply {
        std::optional<std::string> rendered = call.opt_text("renderedText");
        return Reply::text(update_transcript_data(call.text("id"), call.text("fullText"), call.text("rawJson"),
                                                  rendered ? std::optional<std::string_view>(*rendered) : std::nullopt));
    });
    table.set_handler("update_transcript_words", [](Call& call) -> Reply {
        std::optional<std::string> full = call.opt_text("fullText");
        std::optional<std::string> rendered = call.opt_text("renderedText");
        // Returns a view into the caller's string, so it may only be used on strings that outlive
        // the update call, as full and rendered do here. A temporary would leave the view
        // dangling.
        const auto view = [](const std::optional<std::string>& s) {
            return s ? std::optional<std::string_view>(*s) : std::nullopt;
        };
        return Reply::text(update_transcript_words(call.text("id"), call.text("baseHash"), call.i64("start"),
                                                   call.i64("deleteCount"), call.text("wordsJson"), view(full),
                                                   view(rendered)));
    });

    register_settings_recipe_chunk_commands(table);

    // Writes of one transcript's row run one at a time in arrival order, whichever subsystem
    // answers them: a later save of the words must never be overtaken by an earlier one.
    for (const auto& entry : table.entries()) {
        // Selection goes by name alone: update_transcript_words matches the prefix, get_transcript
        // does not, and the two names without the prefix are listed by hand. A new command that
        // writes a transcript's row under another kind of name must be added to this condition, or
        // its writes are not ordered with the rest. Each selected command must carry the
        // transcript's id in an argument called "id", since that is the key the order goes by.
        const std::string_view name = entry.spec.name;
        if (name.starts_with("update_transcript_") || name == "delete_transcript" ||
            name == "append_transcript_timing_event")
            table.set_ordered_by(name, "id");
    }
}

}  // namespace qeb::store
