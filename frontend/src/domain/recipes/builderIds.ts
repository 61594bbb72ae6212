// Step ids of recipes made in the builder: "adhoc_" + palette key + "_" + row index. The runner
// recognises builder steps by their palette key, so a builder recipe's TRM split is treated like
// the built-in one.

const BUILDER_STEP_ID = /^adhoc_(.+)_(\d+)$/;

export function builderRowId(paletteKey: string, index: number): string {
  return `adhoc_${paletteKey}_${index}`;
}

/** The palette key of a builder step id; any other id is returned as it is. */
export function builderPaletteKeyOfStepId(stepId: string): string {
  const m = BUILDER_STEP_ID.exec(stepId);
  return m ? m[1]! : stepId;
}
