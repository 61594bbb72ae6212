// The pipeline package's public surface, loaded on demand by the parts that need a step or
// `createStepInput` outside a recipe run. It re-exports the package's own objects, so loading it
// yields the same objects the main script already holds; the package's index is the one list.
export * from "@qeb/pipeline";
