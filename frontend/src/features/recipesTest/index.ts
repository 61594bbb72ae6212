// A page for end-to-end runs only (never linked): runs the default recipe, saved ones included.
export { RecipeRunTestPage } from "./RecipeRunTestPage";
