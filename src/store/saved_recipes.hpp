#pragma once
// The user's own recipes from the recipe builder (`saved_recipes`), kept verbatim: the store
// never parses rowsJson and checks neither names nor ids.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace qeb::store {

struct SavedRecipe {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string rows_json;
    std::string created_at;  // RFC 3339 UTC, "+00:00"
    std::string updated_at;
};

struct SavedRecipeSummary {
    std::string id;
    std::string name;
    std::optional<std::string> description;
    std::string updated_at;
};

struct SaveSavedRecipeInput {
    std::optional<std::string> id;
    std::string name;
    std::optional<std::string> description;
    std::string rows_json;
};

// Object (name and rowsJson required) or an array of exactly four values; failures throw
// rr::ReaderError ("... expected struct SaveSavedRecipeInput").
SaveSavedRecipeInput read_save_saved_recipe_input(const nlohmann::json& v);

// JSON objects with every key in field order, null for an absent description.
std::string saved_recipe_json(const SavedRecipe& r);
std::string saved_recipe_summaries_json(const std::vector<SavedRecipeSummary>& list);

// Most recently updated first.
std::vector<SavedRecipeSummary> list_saved_recipes();
std::optional<SavedRecipe> get_saved_recipe(std::string_view id);
// Creates (new UUID when the input has no id or an empty one) or updates, then reads the recipe
// back; "Failed to load saved recipe after write" when it has gone meanwhile.
SavedRecipe save_saved_recipe(const SaveSavedRecipeInput& input);
// Succeeds also when no recipe has the id.
void delete_saved_recipe(std::string_view id);

}  // namespace qeb::store
