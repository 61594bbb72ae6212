/*
 * Stores recipes in one SQLite table and turns them into JSON text for callers. Each list, get,
 * save and delete opens its own connection through open_recipes, which creates the table first, so
 * no state is shared between calls and none has to run before another. A save decides between
 * insert and update by counting rows with the id, then returns what get_saved_recipe reads back
 * rather than its own input.
 */
#include "store/saved_recipes.hpp"

#include <nlohmann/json.hpp>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/record_reader.hpp"
#include "core/time.hpp"
#include "store/db.hpp"

namespace qeb::store {

namespace {

const char* const kCreateSavedRecipesTable =
    "CREATE TABLE IF NOT EXISTS saved_recipes ("
    "id TEXT PRIMARY KEY, "
    "name TEXT NOT NULL, "
    "description TEXT, "
    "rowsJson TEXT NOT NULL, "
    "createdAt TEXT NOT NULL, "
    "updatedAt TEXT NOT NULL"
    ");";

// Running the CREATE on each open lets even a read or a delete work on a database that has no such
// table yet, for instance right after a reset.
Connection open_recipes() {
    Connection conn = open_db();
    conn.exec_batch(kCreateSavedRecipesTable);
    return conn;
}

// The description never fails a read: NULL or anything but valid text reads as absent.
std::optional<std::string> lenient_description(const Statement& st, int index) {
    // The text is copied into a string of its own, because the caller steps or drops the statement
    // while the result lives on.
    if (auto t = st.try_text(index)) return std::string(*t);
    return std::nullopt;
}

// The key is written even when the description is absent, so readers find the same set of keys in
// each object.
void write_description(JsonWriter& w, const std::optional<std::string>& d) {
    w.key("description");
    if (d) w.string(*d); else w.null();
}

void write_summary(JsonWriter& w, const SavedRecipeSummary& r) {
    w.begin_object();
    w.key("id").string(r.id);
    w.key("name").string(r.name);
    write_description(w, r.description);
    w.key("updatedAt").string(r.updated_at);
    w.end_object();
}

}  // namespace

SaveSavedRecipeInput read_save_saved_recipe_input(const nlohmann::json& v) {
    SaveSavedRecipeInput in;
    // The order of the fields is part of the input format: an array is read by position, so
    // swapping two of them here would change what such callers send.
    rr::read_record(v, "SaveSavedRecipeInput",
                    {rr::field("id", in.id), rr::field("name", in.name), rr::field("description", in.description),
                     rr::field("rowsJson", in.rows_json)});
    return in;
}

std::string saved_recipe_json(const SavedRecipe& r) {
    JsonWriter w(256 + r.rows_json.size());
    w.begin_object();
    w.key("id").string(r.id);
    w.key("name").string(r.name);
    write_description(w, r.description);
    // The rows go out as a JSON string, not as nested JSON. Stored text [{"a":1}] appears as
    // "[{\"a\":1}]", and the receiver has to parse it a second time.
    w.key("rowsJson").string(r.rows_json);
    w.key("createdAt").string(r.created_at);
    w.key("updatedAt").string(r.updated_at);
    w.end_object();
    return std::move(w).take();
}

std::string saved_recipe_summaries_json(const std::vector<SavedRecipeSummary>& list) {
    JsonWriter w(64 + 160 * list.size());
    w.begin_array();
    for (const auto& r : list) write_summary(w, r);
    w.end_array();
    return std::move(w).take();
}

std::vector<SavedRecipeSummary> list_saved_recipes() {
    Connection conn = open_recipes();
    // The sort compares text. It gives time order because the stamps share one RFC 3339 UTC
    // layout, so a stamp in another layout or offset would sort wrongly. The rows themselves are
    // left out of the query, which keeps the list light.
    Statement st = conn.prepare("SELECT id, name, description, updatedAt FROM saved_recipes ORDER BY updatedAt DESC");
    std::vector<SavedRecipeSummary> list;
    while (st.step()) {
        list.push_back(SavedRecipeSummary{
            .id = std::string(st.get_text(0)),
            .name = std::string(st.get_text(1)),
            .description = lenient_description(st, 2),
            .updated_at = std::string(st.get_text(3)),
        });
    }
    return list;
}

std::optional<SavedRecipe> get_saved_recipe(std::string_view id) {
    Connection conn = open_recipes();
    Statement st = conn.prepare(
        "SELECT id, name, description, rowsJson, createdAt, updatedAt FROM saved_recipes WHERE id = ?1 LIMIT 1");
    st.bind_text(1, id);
    // No row is an ordinary answer here; save_saved_recipe is the caller that turns it into an
    // error.
    if (!st.step()) return std::nullopt;
    return SavedRecipe{
        .id = std::string(st.get_text(0)),
        .name = std::string(st.get_text(1)),
        .description = lenient_description(st, 2),
        .rows_json = std::string(st.get_text(3)),
        .created_at = std::string(st.get_text(4)),
        .updated_at = std::string(st.get_text(5)),
    };
}

SavedRecipe save_saved_recipe(const SaveSavedRecipeInput& input) {
    // An id given by the caller is kept even if no row has it yet; the row is then inserted under
    // that id.
    const std::string id = input.id && !input.id->empty() ? *input.id : new_uuid_v4();
    // Taken once, so a new recipe gets identical createdAt and updatedAt values.
    const std::string now = rfc3339_now();

    Connection conn = open_recipes();
    Statement count = conn.prepare("SELECT COUNT(1) FROM saved_recipes WHERE id = ?1");
    count.bind_text(1, id);
    count.expect_row();
    const std::int64_t existing = count.get_i64(0);
    // The finished count is let go before the write, so this connection holds no open read
    // statement while the row changes.
    count = Statement();

    if (existing > 0) {
        // createdAt is left out on purpose of the SET list: a recipe created at 10:00 and saved
        // again at 11:00 keeps 10:00 there and gets 11:00 in updatedAt.
        conn.prepare("UPDATE saved_recipes SET name = ?1, description = ?2, rowsJson = ?3, updatedAt = ?4 WHERE id = ?5")
            .bind_text(1, input.name)
            .bind_opt_text(2, input.description)
            .bind_text(3, input.rows_json)
            .bind_text(4, now)
            .bind_text(5, id)
            .run();
    } else {
        conn.prepare(
                "INSERT INTO saved_recipes (id, name, description, rowsJson, createdAt, updatedAt) "
                "VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind_text(1, id)
            .bind_text(2, input.name)
            .bind_opt_text(3, input.description)
            .bind_text(4, input.rows_json)
            .bind_text(5, now)
            .bind_text(6, now)
            .run();
    }

    // Read back as stored, on a connection of its own.
    auto stored = get_saved_recipe(id);
    if (!stored) throw StoreError("Failed to load saved recipe after write");
    return std::move(*stored);
}

void delete_saved_recipe(std::string_view id) {
    Connection conn = open_recipes();
    conn.prepare("DELETE FROM saved_recipes WHERE id = ?1").bind_text(1, id).run();
}

}  // namespace qeb::store
