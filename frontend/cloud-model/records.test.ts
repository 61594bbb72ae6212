// Record schemas, the shared declarations they rest on, and the display forms.
import type { z } from "zod";
import {
  ExecutionWithDurationSchema,
  InputJsonValueSchema,
  JsonNullFilter,
  NullMarkers,
  NullableJsonValueSchema,
  ProjectSchema,
  ProjectWithCountsSchema,
  SourceFileDisplaySchema,
  SourceFileScalarFields,
  SourceFileSchema,
  StepResultSchema,
  TranscriptAlternativeSchema,
  TranscriptSchema,
  TranscriptScalarFields,
  TranscriptWithWordCountSchema,
  toNullMarker,
} from "./index";
import { cloudDataModel, isEnumKind } from "./model";

const ISO = "2024-05-01T10:00:00.000Z";

/** A valid stored record of a model: nullable fields null, the others a sample of their kind. */
function record(modelName: string, patch: Record<string, unknown> = {}): Record<string, unknown> {
  const model = cloudDataModel.models.find((m) => m.name === modelName)!;
  const sample = (kind: string): unknown => {
    if (isEnumKind(kind)) return cloudDataModel.enums.find((e) => e.name === kind)!.values[0];
    return { text: "text", cuid: "cabcdefgh1", int: 3, float: 1.5, bool: true, dateTime: ISO, json: [] }[kind];
  };
  const out: Record<string, unknown> = {};
  for (const f of model.fields) out[f.name] = f.nullable ? null : sample(f.kind);
  for (const [k, v] of Object.entries(patch)) {
    if (v === undefined) delete out[k];
    else out[k] = v;
  }
  return out;
}

describe("record schemas", () => {
  const cases: [string, z.ZodType, Record<string, unknown>, boolean][] = [
    ["a valid project", ProjectSchema, record("Project"), true],
    ["a project without name", ProjectSchema, record("Project", { name: undefined }), false],
    ["a project with description null", ProjectSchema, record("Project", { description: null }), true],
    ["a project without description (nullable is not optional)", ProjectSchema, record("Project", { description: undefined }), false],
    ["the desktop's own project id", ProjectSchema, record("Project", { id: "desktop_default_project" }), false],
    ["c and eight letters or digits", ProjectSchema, record("Project", { id: "cab12cd34" }), true],
    ["an upper-case C", ProjectSchema, record("Project", { id: "CAB12CD34" }), true],
    ["c and only seven more", ProjectSchema, record("Project", { id: "cab12cd3" }), false],
    ["a hyphen after the c", ProjectSchema, record("Project", { id: "c-ab12cd34" }), false],
    ["white space inside", ProjectSchema, record("Project", { id: "cab12 cd34" }), false],
    ["createdAt as milliseconds", ProjectSchema, record("Project", { createdAt: Date.parse(ISO) }), true],
    ["createdAt naming no date", ProjectSchema, record("Project", { createdAt: "yesterday-ish" }), false],
    ["createdAt null", ProjectSchema, record("Project", { createdAt: null }), false],
    ["createdAt absent (service defaults are required when stored)", ProjectSchema, record("Project", { createdAt: undefined }), false],
    ["fileSize 12.5", SourceFileSchema, record("SourceFile", { fileSize: 12.5 }), false],
    ["duration 12.5", SourceFileSchema, record("SourceFile", { duration: 12.5 }), true],
    ["a status of the desktop's store: TRANSCRIBED", TranscriptSchema, record("Transcript", { status: "TRANSCRIBED" }), false],
    ["a status of the desktop's store: ERROR", TranscriptSchema, record("Transcript", { status: "ERROR" }), false],
    ["candidates null", TranscriptAlternativeSchema, record("TranscriptAlternative", { candidates: null }), false],
    ["candidates absent", TranscriptAlternativeSchema, record("TranscriptAlternative", { candidates: undefined }), false],
    [
      "candidates nested to any depth",
      TranscriptAlternativeSchema,
      record("TranscriptAlternative", { candidates: [{ a: [[{ b: { c: [null, 1, "x", false] } }]] }] }),
      true,
    ],
    ["candidates holding a non-finite number", TranscriptAlternativeSchema, record("TranscriptAlternative", { candidates: [Infinity] }), false],
  ];
  it.each(cases)("%s", (_label, schema, input, ok) => {
    expect(schema.safeParse(input).success).toBe(ok);
  });

  it.each(["PENDING", "PROCESSING", "COMPLETED", "FAILED", "CANCELLED", "HUMAN_EDITING", "EDIT_COMPLETED"])(
    "accepts the transcript status %s",
    (status) => {
      expect(TranscriptSchema.safeParse(record("Transcript", { status })).success).toBe(true);
    },
  );

  it("drops undeclared members and turns date-time texts into instants", () => {
    const parsed = ProjectSchema.parse(record("Project", { extra: 1 }));
    expect(parsed).not.toHaveProperty("extra");
    expect(parsed.createdAt).toBeInstanceOf(Date);
    expect(parsed.createdAt.toISOString()).toBe(ISO);
  });

  it("reports every offending member with its path", () => {
    const result = SourceFileSchema.safeParse(record("SourceFile", { fileSize: 12.5, filename: undefined }));
    expect(result.error?.issues.map((i) => i.path.join(".")).sort()).toEqual(["fileSize", "filename"]);
  });

  it("lists enum-typed fields first, scalar-field lists keep declared order", () => {
    expect(Object.keys(TranscriptSchema.shape).slice(0, 4)).toEqual(["status", "id", "projectId", "sourceFileId"]);
    expect(Object.keys(StepResultSchema.shape).slice(0, 3)).toEqual(["stepType", "status", "id"]);
    expect(TranscriptScalarFields.options.slice(0, 7)).toEqual([
      "id",
      "projectId",
      "sourceFileId",
      "version",
      "name",
      "description",
      "status",
    ]);
    expect(TranscriptScalarFields.options).toHaveLength(37);
    expect(SourceFileScalarFields.options).toEqual([
      "id",
      "projectId",
      "filename",
      "filePath",
      "fileSize",
      "duration",
      "channels",
      "sampleRate",
      "format",
      "checksum",
      "createdAt",
    ]);
  });
});

describe("null markers", () => {
  it("are registered process-wide under their names", () => {
    expect(Symbol.for("qebCloud.DbNull")).toBe(NullMarkers.DbNull);
    expect(Symbol.for("qebCloud.JsonNull")).toBe(NullMarkers.JsonNull);
    expect(Symbol.for("qebCloud.AnyNull")).toBe(NullMarkers.AnyNull);
  });

  const object = { a: 1 };
  const toMarker: [unknown, unknown][] = [
    ["", NullMarkers.DbNull],
    [0, NullMarkers.DbNull],
    [false, NullMarkers.DbNull],
    [null, NullMarkers.DbNull],
    [undefined, NullMarkers.DbNull],
    ["DbNull", NullMarkers.DbNull],
    ["JsonNull", NullMarkers.JsonNull],
    ["AnyNull", "AnyNull"],
    ["text", "text"],
    [7, 7],
    [true, true],
    [object, object],
  ];
  it.each(toMarker)("toNullMarker(%o)", (input, expected) => {
    expect(toNullMarker(input)).toBe(expected);
  });

  // Stored JSON values that merely look false must survive; only null and the marker texts convert.
  const nullableJson: [unknown, unknown][] = [
    [null, NullMarkers.DbNull],
    ["DbNull", NullMarkers.DbNull],
    ["JsonNull", NullMarkers.JsonNull],
    [0, 0],
    [false, false],
    ["", ""],
    [[1, null], [1, null]],
  ];
  it.each(nullableJson)("NullableJsonValueSchema parses %o", (input, expected) => {
    expect(NullableJsonValueSchema.parse(input)).toEqual(expected);
  });

  it.each([
    ["DbNull", NullMarkers.DbNull],
    ["JsonNull", NullMarkers.JsonNull],
    ["AnyNull", NullMarkers.AnyNull],
  ])("JsonNullFilter turns %s into its own marker", (input, expected) => {
    expect(JsonNullFilter.parse(input)).toBe(expected);
  });
});

describe("input JSON values", () => {
  const when = new Date(ISO);
  const cases: [string, unknown, boolean][] = [
    ["null at the top level", null, false],
    ["null inside a list", [1, null], true],
    ["null as a member", { a: null, b: [{ c: "x" }] }, true],
    ["an object with a toJSON method", when, true],
    ["a function", () => 1, false],
    ["a non-finite number", NaN, false],
  ];
  it.each(cases)("%s", (_label, input, ok) => {
    expect(InputJsonValueSchema.safeParse(input).success).toBe(ok);
  });

  it("passes an object with toJSON through unchanged", () => {
    expect(InputJsonValueSchema.parse(when)).toBe(when);
  });
});

describe("display forms", () => {
  const at = (time: string) => `2024-05-01T${time}Z`;
  const executions: [string, Record<string, unknown>, number][] = [
    ["started and completed", { startedAt: at("10:00:00"), completedAt: at("10:01:30") }, 90],
    ["a half second rounds upward", { startedAt: at("10:00:00"), completedAt: at("10:00:01.500") }, 2],
    ["no completion: the processing time", { startedAt: at("10:00:00"), processingTime: 42 }, 42],
    ["neither", {}, 0],
    ["a given duration is recomputed", { startedAt: at("10:00:00"), completedAt: at("10:00:10"), durationSeconds: 5 }, 10],
  ];
  it.each(executions)("ExecutionWithDurationSchema: %s", (_label, patch, seconds) => {
    expect(ExecutionWithDurationSchema.parse(record("Execution", patch)).durationSeconds).toBe(seconds);
  });

  const durations: [number | null, string][] = [
    [125.4, "2m 5s"],
    [null, "0m 0s"],
    [59.5, "1m 0s"],
    [119.6, "2m 0s"],
    [3600, "60m 0s"],
  ];
  it.each(durations)("SourceFileDisplaySchema shows duration %o as %s", (duration, shown) => {
    const parsed = SourceFileDisplaySchema.parse(record("SourceFile", { duration, prettyDuration: "stale" }));
    expect(parsed.prettyDuration).toBe(shown);
    expect(parsed.transcriptVersionCount).toBe(0);
  });

  it("ProjectWithCountsSchema fills absent counts with 0", () => {
    expect(ProjectWithCountsSchema.parse(record("Project", { transcriptCount: 4 }))).toMatchObject({
      sourceFileCount: 0,
      transcriptCount: 4,
    });
  });

  const wordCounts: [unknown, number][] = [
    [["a", "b", "c"], 3],
    [null, 0],
    [{ words: ["a"] }, 0],
  ];
  it.each(wordCounts)("TranscriptWithWordCountSchema counts the gospel words of %o", (gospelWordsJson, count) => {
    expect(TranscriptWithWordCountSchema.parse(record("Transcript", { gospelWordsJson, wordCount: 99 })).wordCount).toBe(
      count,
    );
  });

  it("TranscriptWithWordCountSchema requires wordCount", () => {
    expect(TranscriptWithWordCountSchema.safeParse(record("Transcript")).success).toBe(false);
  });
});
