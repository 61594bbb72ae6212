// The committed module must be exactly what the generator makes of the model. Run
// `pnpm run generate` to rewrite it after changing model.ts or generator.ts.
import { readFileSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { GENERATED_FILE, generate } from "./generator";
import { cloudDataModel } from "./model";

const target = fileURLToPath(new URL(`./${GENERATED_FILE}`, import.meta.url));

describe("generated module", () => {
  it("is up to date with the model and the generator", () => {
    const fresh = generate(cloudDataModel);
    if (process.env.CLOUD_MODEL_WRITE === "1") {
      writeFileSync(target, fresh);
      return;
    }
    let committed: string;
    try {
      committed = readFileSync(target, "utf8");
    } catch {
      throw new Error(`${GENERATED_FILE} is missing; run \`pnpm run generate\``);
    }
    // A plain boolean first: a diff of two large texts is unreadable and slow to print.
    if (committed !== fresh) {
      throw new Error(`${GENERATED_FILE} is out of date; run \`pnpm run generate\``);
    }
  });
});

describe("model description", () => {
  const { models } = cloudDataModel;
  const relations = models.flatMap((m) => m.relations.map((r) => ({ ...r, owner: m.name })));
  const ones = relations.filter((r) => r.type === "one");
  const targets = (pick: (r: (typeof relations)[number]) => boolean) =>
    [...new Set(relations.filter(pick).map((r) => r.target))].sort();

  it("holds the expected models, relations and kinds", () => {
    expect(models).toHaveLength(23);
    expect(cloudDataModel.enums).toHaveLength(7);
    expect(ones).toHaveLength(37);
    expect(relations.filter((r) => r.type === "many")).toHaveLength(37);
    expect(ones.filter((r) => r.type === "one" && r.optional)).toHaveLength(15);
    expect(targets((r) => r.type === "one" && !r.optional)).toEqual([
      "Execution",
      "Project",
      "Recipe",
      "SourceFile",
      "Transcript",
      "UserContext",
    ]);
    expect(targets((r) => r.type === "one" && r.optional)).toEqual([
      "Execution",
      "LlmModel",
      "LlmPrompt",
      "ProjectContext",
      "StepResult",
      "Transcript",
      "UserContext",
    ]);
    expect(targets((r) => r.type === "many")).toHaveLength(18);
    expect(models.filter((m) => m.relations.some((r) => r.type === "many"))).toHaveLength(10);
    expect(models.filter((m) => m.fields.some((f) => f.kind === "int" || f.kind === "float"))).toHaveLength(14);
    const fieldCounts = Object.fromEntries(models.map((m) => [m.name, m.fields.length]));
    expect(fieldCounts).toMatchObject({ Project: 5, SourceFile: 11, Transcript: 37, AiUsageEvent: 26 });
  });

  it("is refused by the generator when a relation's back side does not match", () => {
    const broken = {
      ...cloudDataModel,
      models: cloudDataModel.models.map((m) =>
        m.name === "SourceFile"
          ? { ...m, relations: m.relations.map((r) => (r.name === "project" ? { ...r, back: "transcripts" } : r)) }
          : m,
      ),
    };
    expect(() => generate(broken)).toThrow(/back relation .* does not match/);
  });
});
