// A page for end-to-end runs of the recipe runner and the import flows; routed under /__test/
// only, loaded lazily and linked from nowhere in the product.
export { RunnerTestPage } from "./RunnerTestPage";
