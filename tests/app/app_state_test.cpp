// The application state the programs run on: every command of the table answered by a handler,
// and the services of the context (dialogs, secret store, TRM repair) the ones it was given.

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "app/app_state.hpp"
#include "app/register_all.hpp"
#include "bridge/command_table.hpp"
#include "core/dialogs.hpp"
#include "store/secret_store.hpp"
#include "support/project_root.hpp"
#include "waveform/path_resolution.hpp"

namespace qeb::app {
namespace {

// Sink for tests that look only at replies and services: what it is sent is dropped, so nothing
// here can check an event.
class NoEvents : public jobs::EventSink {
public:
    void emit(std::string_view, std::string) override {}
};

// Owners whose commands are declared in the table but whose subsystem has not landed yet. Each
// must still be without handlers; once its subsystem registers, this test asks for its removal.
const std::set<bridge::Owner> kOwnersStillToCome = {};

TEST(CommandHandlers, EveryCommandOfTheTableHasAHandler) {
    bridge::CommandTable table;
    register_all(table);
    // Counts the entries that do have a handler. An empty table would skip the loop and pass every
    // check inside it, so the final comparison with zero is what makes that case fail.
    std::size_t handled = 0;
    for (const auto& e : table.entries()) {
        // An owner listed in the set turns the expectation round: its commands must have no
        // handler. With the set empty, no entry takes this branch and a single missing handler
        // fails the test.
        if (kOwnersStillToCome.count(e.spec.owner)) {
            EXPECT_FALSE(e.handler) << e.spec.name << " now has a handler: take its owner out of kOwnersStillToCome";
            continue;
        }
        EXPECT_TRUE(e.handler) << e.spec.name << " has no handler in the full build";
        handled += e.handler ? 1 : 0;
    }
    EXPECT_GT(handled, 0u);
}

TEST(CommandHandlers, TestCommandsExistOnlyWhenAskedFor) {
    for (const bool test_commands : {false, true}) {
        // A fresh state for each setting, because the option is passed to the constructor and
        // decides what this state's dispatcher will answer.
        AppState st(std::make_shared<NoEvents>(), {.test_commands = test_commands, .secrets = nullptr});
        for (const char* name : {"qeb_test_enqueue_job", "qeb_test_slow_echo"}) {
            // Both names get the same argument object, so the setting and the name are the only
            // things that differ between calls.
            const bridge::Outcome out =
                st.dispatcher.invoke_blocking(name, R"({"ms":0,"value":"v","transcriptId":"t"})");
            if (test_commands) {
                EXPECT_TRUE(out.ok) << name << ": " << out.text;
            } else {
                // With the option off, the reply must be exactly the text for an unknown command,
                // so a caller cannot tell that the name exists in other setups.
                EXPECT_EQ(out.text, bridge::not_found_text(name));
            }
        }
        // Lets a job started by these calls finish before the state is destroyed at the end of
        // this pass.
        st.jobs.wait_idle();
    }
}

TEST(CommandHandlers, ExtraCommandsAreInTheTableBeforeTheDispatcherRuns) {
    // Adds a row and its handler together. The handler returns its argument unchanged, so the
    // reply shows that the argument reached it.
    const auto add_echo = [](bridge::CommandTable& table) {
        table.add_test_command({"qeb_test_extra_echo",
                                bridge::Owner::Test,
                                bridge::Mode::Sync,
                                {{"value", bridge::ArgKind::Text}},
                                bridge::ReplyKind::Text,
                                false},
                               [](bridge::Call& call) { return bridge::Reply::text(call.text("value")); });
    };
    AppState st(std::make_shared<NoEvents>(), {.extra_commands = add_echo});
    const bridge::Outcome out = st.dispatcher.invoke_blocking("qeb_test_extra_echo", R"({"value":"here"})");
    EXPECT_TRUE(out.ok) << out.text;
    // A text reply comes back as JSON, so the four letters sent return with quotes around them,
    // six characters in all.
    EXPECT_EQ(out.text, "\"here\"");
}

class NoDialogs : public DialogService {
public:
    std::optional<std::string> save_file(const SaveDialogOptions&) override { return std::nullopt; }
    std::optional<std::string> pick_folder(const FolderDialogOptions&) override { return std::nullopt; }
    std::vector<std::string> pick_files(const OpenFilesDialogOptions&) override { return {}; }
};

TEST(AppContextServices, AreTheOnesGivenOrTheProgramsOwn) {
    // Declared before the states below, which are given only their addresses; locals are destroyed
    // in reverse order, so both services outlive the state that uses them.
    NoDialogs dialogs;
    store::MemorySecretStore secrets;
    {
        AppState given(std::make_shared<NoEvents>(), {.dialogs = &dialogs, .secrets = &secrets});
        EXPECT_EQ(given.ctx.service<DialogService>(), &dialogs);
        EXPECT_EQ(given.ctx.service<store::SecretStore>(), &secrets);
        // A given store replaces the state's own one: own_secrets stays null.
        EXPECT_EQ(given.own_secrets, nullptr);
    }
    // With no options the services differ: dialogs stay absent, while a desktop secret store and a
    // repair fallback are provided.
    AppState own(std::make_shared<NoEvents>());
    EXPECT_EQ(own.ctx.service<DialogService>(), nullptr);
    EXPECT_NE(own.ctx.service<store::SecretStore>(), nullptr);
    EXPECT_NE(dynamic_cast<store::DesktopSecretStore*>(own.ctx.service<store::SecretStore>()), nullptr);
    const auto* repair = own.ctx.service<waveform::TrmRepairFallback>();
    // Stops here on null, since the next line dereferences the pointer.
    ASSERT_NE(repair, nullptr);
    EXPECT_TRUE(repair->run);
}

// The settings commands keep their tokens in the context's secret store, so an in-memory store
// stands in for the keyring where the keyring is not what is tested.
TEST(AppContextServices, SettingsCommandsUseTheGivenSecretStore) {
    test_support::ProjectRoot root("qeb-app");
    store::MemorySecretStore secrets;
    AppState st(std::make_shared<NoEvents>(), {.secrets = &secrets});

    const auto update = st.dispatcher.invoke_blocking(
        "update_user_settings", R"({"settings":{"email":"a@b.example","replicateToken":"r8_in_memory"}})");
    ASSERT_TRUE(update.ok) << update.text;
    // Read straight from the store, not through a command: this proves that the replicateToken
    // setting landed under AiServiceToken in the object given above.
    EXPECT_EQ(secrets.get(store::SecretEntry::AiServiceToken), "r8_in_memory");
    // The update named no other token, so that entry must remain unset.
    EXPECT_FALSE(secrets.has(store::SecretEntry::DiarisationToken));

    // The way back: a second command has to return the token together with the email in one
    // settings object.
    const auto read = st.dispatcher.invoke_blocking("get_user_settings", "{}");
    ASSERT_TRUE(read.ok) << read.text;
    const nlohmann::json settings = nlohmann::json::parse(read.text);
    EXPECT_EQ(settings["replicateToken"], "r8_in_memory");
    EXPECT_EQ(settings["email"], "a@b.example");
}

TEST(AppContextServices, CommandsWithoutASecretStoreSaySo) {
    test_support::ProjectRoot root("qeb-app");
    bridge::CommandTable table;
    register_all(table);
    // A bare context is used because an AppState would provide a secret store of its own, and the
    // missing-service path would not be reached.
    bridge::AppContext ctx;  // nothing provided
    bridge::Dispatcher dispatcher(table, ctx);
    const auto out = dispatcher.invoke_blocking("get_user_settings", "{}");
    EXPECT_FALSE(out.ok);
    // The command is known and has a handler, so the failure must name the missing service and not
    // read as an unknown command.
    EXPECT_EQ(out.text, "state not managed: SecretStore");
}

}  // namespace
}  // namespace qeb::app
