// Declaration counts per block of the committed module, their naming rules, and the module's
// actual exports. `pnpm run counts` prints the table.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import * as cloudModel from "./cloudModel.generated";
import { countDeclarations, formatCounts, namePatternViolations } from "./declarationCounts";
import { GENERATED_FILE } from "./generator";
import { cloudDataModel } from "./model";

const source = readFileSync(fileURLToPath(new URL(`./${GENERATED_FILE}`, import.meta.url)), "utf8");
const blocks = countDeclarations(source);

describe("declaration counts", () => {
  it("match the expected count of every block and the total", () => {
    if (process.env.CLOUD_MODEL_PRINT_COUNTS === "1") console.log(formatCounts(blocks));
    expect(blocks.map((b) => [b.block, b.names.length])).toEqual([
      [1, 42],
      [2, 23],
      [3, 87],
      [4, 115],
      [5, 161],
      [6, 191],
      [7, 238],
      [8, 34],
      [9, 684],
      [10, 161],
      [11, 207],
    ]);
    expect(blocks.reduce((sum, b) => sum + b.names.length, 0)).toBe(1943);
  });

  it("follow the naming rule of their block", () => {
    expect(namePatternViolations(blocks, cloudDataModel)).toEqual([]);
  });

  it("are exactly what the module exports", () => {
    const declared = blocks.flatMap((b) => b.names);
    expect(new Set(declared).size).toBe(declared.length);
    expect(Object.keys(cloudModel).sort()).toEqual([...declared].sort());
  });
});

describe("naming rules", () => {
  it("report a misnamed declaration and a reordered fixed block", () => {
    const broken = blocks.map((b) =>
      b.block === 9
        ? { ...b, names: [...b.names, "SourceFileUpsertWithoutProjectsSchema"] }
        : b.block === 1
          ? { ...b, names: [...b.names].reverse() }
          : b,
    );
    expect(namePatternViolations(broken, cloudDataModel)).toEqual([
      "block 1: names or order differ",
      "block 9: SourceFileUpsertWithoutProjectsSchema",
    ]);
  });
});
