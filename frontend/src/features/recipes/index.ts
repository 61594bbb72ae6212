// Recipes: the page of built-in, template and saved processing graphs, and the builder dialog.
export { RecipeBuilder, type RecipeBuilderProps } from "./RecipeBuilder";
export { RecipesPage } from "./RecipesPage";
