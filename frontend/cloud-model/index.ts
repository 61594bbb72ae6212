// The cloud service's data model (`cloudModel`). Test and tooling code only: nothing the running
// program loads may import this package.
export * from "./cloudModel.generated";
export * from "./displayForms";
