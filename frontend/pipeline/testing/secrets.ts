// Token values that tests put into the fake back end. The suite-wide check in
// setup.ts fails any test file whose console output or trace lines contain one.
export const FAKE_REPLICATE_TOKEN = "r8_FAKEtokenForTestsOnly_5f3c9a";
export const FAKE_HF_TOKEN = "hf_FAKEtokenForTestsOnly_8d21e7";
export const FAKE_TOKENS: readonly string[] = [FAKE_REPLICATE_TOKEN, FAKE_HF_TOKEN];
