// Argument schemas: filters, unique lookups, writes and operations, checked through the module's
// exports by name.
import type { z } from "zod";
import * as cloudModel from "./cloudModel.generated";
import { uniqueCombinations } from "./generator";

const { NullMarkers } = cloudModel;
const schema = (name: string): z.ZodType => {
  const found = (cloudModel as Record<string, unknown>)[name];
  if (!found) throw new Error(`no schema ${name}`);
  return found as z.ZodType;
};
const memberNames = (name: string) => Object.keys((schema(name) as unknown as z.ZodObject).shape);

const ID = "cabcdefgh1";
const newSourceFile = { filename: "a.wav", filePath: "/a.wav", fileSize: 10, format: "wav", checksum: "x" };

describe("argument schemas accept and refuse", () => {
  const cases: [string, string, unknown, boolean][] = [
    // Strictness: undeclared members fail everywhere.
    ["Where with an undeclared member", "SourceFileWhereSchema", { nope: 1 }, false],
    ["WhereUnique with an undeclared member", "SourceFileWhereUniqueSchema", { id: ID, nope: 1 }, false],
    ["Create with an undeclared member", "SourceFileCreateByKeySchema", { ...newSourceFile, projectId: "p", nope: 1 }, false],
    ["list query with an undeclared member", "SourceFileListQueryArgsSchema", { nope: 1 }, false],
    ["nested select with an undeclared member", "SourceFileListQueryArgsSchema", { select: { project: { select: { nope: true } } } }, false],

    // Numbers: filters and plain where values take any number, unique lookups whole ones.
    ["Where fileSize 12.5", "SourceFileWhereSchema", { fileSize: 12.5 }, true],
    ["WhereUnique fileSize 12.5", "SourceFileWhereUniqueSchema", { id: ID, fileSize: 12.5 }, false],
    ["WhereUnique fileSize 12", "SourceFileWhereUniqueSchema", { id: ID, fileSize: 12 }, true],
    ["WhereUnique without any selector", "SourceFileWhereUniqueSchema", { fileSize: 12 }, false],
    ["compound selector with a fractional version", "TranscriptWhereUniqueSchema", { sourceFileId_version: { sourceFileId: "s", version: 1.5 } }, false],
    ["compound selector", "TranscriptWhereUniqueSchema", { sourceFileId_version: { sourceFileId: "s", version: 2 } }, true],
    ["Scorecard by executionId alone", "ScorecardWhereUniqueSchema", { executionId: "e" }, true],
    ["Scorecard by the compound alone", "ScorecardWhereUniqueSchema", { recipeId_sourceFileId_executionId: { recipeId: "r", sourceFileId: "s", executionId: "e" } }, true],
    ["Scorecard compound missing a member", "ScorecardWhereUniqueSchema", { recipeId_sourceFileId_executionId: { recipeId: "r", sourceFileId: "s" } }, false],
    ["Scorecard by none of its selectors", "ScorecardWhereUniqueSchema", { recipeId: "r", wer: 0.1 }, false],
    ["LlmModel compound with version null", "LlmModelWhereUniqueSchema", { provider_modelName_version: { provider: "p", modelName: "m", version: null } }, false],
    ["LlmModel compound with a version text", "LlmModelWhereUniqueSchema", { provider_modelName_version: { provider: "p", modelName: "m", version: "1" } }, true],

    // Filters.
    ["text filter with a match mode", "TextFilterSchema", { contains: "a", mode: "insensitive" }, false],
    ["JSON filter with mode insensitive", "JsonFilterSchema", { path: "a", string_contains: "x", mode: "insensitive" }, true],
    ["JSON filter with an unknown mode", "JsonFilterSchema", { mode: "loose" }, false],
    ["nested not filters", "SourceFileWhereSchema", { fileSize: { not: { not: { gt: 1 } } }, filename: { not: "x" } }, true],
    ["null for a required field", "SourceFileWhereSchema", { fileSize: null }, false],
    ["null for a nullable field", "SourceFileWhereSchema", { duration: null, channels: { equals: null } }, true],
    ["plain null on a nullable JSON field (filter only)", "TranscriptWhereSchema", { metadata: null }, false],
    ["JSON filter equals null on a nullable JSON field", "TranscriptWhereSchema", { metadata: { equals: null } }, true],
    ["date-time text in a filter", "SourceFileWhereSchema", { createdAt: { gte: "2024-01-01" } }, true],
    ["date-time null for a required date", "SourceFileWhereSchema", { createdAt: null }, false],
    ["enum filter with a foreign value", "TranscriptWhereSchema", { status: { in: ["PENDING", "TRANSCRIBED"] } }, false],
    ["required relation filter is null", "SourceFileWhereSchema", { project: null }, false],
    ["optional relation filter is null", "ExecutionWhereSchema", { transcript: null }, true],
    ["relation and list filters", "SourceFileWhereSchema", { project: { is: { name: "p" } }, transcripts: { some: { version: 1 } } }, true],
    ["logic members", "SourceFileWhereSchema", { AND: { fileSize: 1 }, OR: [{ format: "wav" }], NOT: [{ checksum: "x" }] }, true],
    ["OR is a list only", "SourceFileWhereSchema", { OR: { fileSize: 1 } }, false],

    // Orderings and aggregates.
    ["nulls order on a nullable field", "SourceFileOrderBySchema", { duration: { sort: "asc", nulls: "last" } }, true],
    ["nulls order on a required field", "SourceFileOrderBySchema", { fileSize: { sort: "asc" } }, false],
    ["order by a relation's count", "ProjectOrderBySchema", { sourceFiles: { _count: "desc" } }, true],
    ["having with aggregate filters", "SourceFileHavingSchema", { fileSize: { _avg: { gt: 1 }, _count: { lt: 3 } } }, true],
    ["having a plain JSON value", "TranscriptHavingSchema", { metadata: [1] }, false],

    // Field selections.
    ["select with relation arguments and counts", "SourceFileSelectSchema", { id: true, project: { select: { name: true } }, _count: { select: { transcripts: true } } }, true],
    ["count selection of a one relation", "SourceFileCountSelectSchema", { project: true }, false],
    ["count arguments with select null", "SourceFileCountArgsSchema", { select: null }, true],
    ["UserSettings has no include", "UserSettingsQueryFirstArgsSchema", { include: {} }, false],
    ["UserSettings has no _count", "UserSettingsSelectSchema", { _count: true }, false],

    // Writes.
    ["create without its required relation", "SourceFileCreateSchema", newSourceFile, false],
    ["create with its required relation", "SourceFileCreateSchema", { ...newSourceFile, project: { connect: { id: ID } } }, true],
    ["create by key with the reference field", "SourceFileCreateByKeySchema", { ...newSourceFile, projectId: "p" }, true],
    ["create by key naming a one relation", "SourceFileCreateByKeySchema", { ...newSourceFile, projectId: "p", project: { connect: { id: ID } } }, false],
    ["create with an id that is no CUID", "ProjectCreateSchema", { id: "desktop_default_project", name: "p" }, false],
    ["create with a CUID id", "ProjectCreateSchema", { id: ID, name: "p" }, true],
    ["create fileSize 12.5", "SourceFileCreateByKeySchema", { ...newSourceFile, projectId: "p", fileSize: 12.5 }, false],
    ["nullable JSON create with plain null", "TranscriptCreateByKeySchema", { projectId: "p", sourceFileId: "s", version: 1, name: "t", gospelWordsJson: null }, false],
    ["required JSON create with DbNull", "TranscriptAlternativeCreateByKeySchema", { transcriptId: "t", startSec: 0, endSec: 1, candidates: "DbNull" }, false],
    ["required JSON create with plain null", "TranscriptAlternativeCreateByKeySchema", { transcriptId: "t", startSec: 0, endSec: 1, candidates: null }, false],
    ["required JSON update with DbNull", "TranscriptAlternativeUpdateSchema", { candidates: "DbNull" }, false],
    ["update operations", "SourceFileUpdateSchema", { fileSize: { increment: 2 }, duration: null, filename: { set: "b" } }, true],
    ["null update of a required field", "SourceFileUpdateSchema", { fileSize: null }, false],
    ["disconnect on a required one relation", "SourceFileUpdateSchema", { project: { disconnect: true } }, false],
    ["delete on a required one relation", "ScorecardUpdateSchema", { execution: { delete: true } }, false],
    ["disconnect true on an optional one relation", "ExecutionUpdateSchema", { transcript: { disconnect: true } }, true],
    ["delete by filter on an optional one relation", "ExecutionUpdateSchema", { llmModel: { delete: { provider: "p" } } }, true],
    ["many-side update writes", "ProjectUpdateSchema", { sourceFiles: { set: [], disconnect: { id: ID }, deleteMany: { fileSize: { lt: 1 } }, updateMany: { where: { format: "mp3" }, data: { format: "wav" } } } }, true],
    ["nested createMany", "ProjectUpdateSchema", { sourceFiles: { createMany: { data: [newSourceFile] } } }, true],
    ["nested createMany skipping duplicates", "ProjectUpdateSchema", { sourceFiles: { createMany: { data: [newSourceFile], skipDuplicates: true } } }, false],
    ["nested createMany naming the parent key", "ProjectUpdateSchema", { sourceFiles: { createMany: { data: [{ ...newSourceFile, projectId: "p" }] } } }, false],

    // Operations.
    ["bulk create", "SourceFileBulkCreateArgsSchema", { data: [{ ...newSourceFile, projectId: "p" }] }, true],
    ["bulk create skipping duplicates", "SourceFileBulkCreateArgsSchema", { data: [{ ...newSourceFile, projectId: "p" }], skipDuplicates: true }, false],
    ["returning bulk create skipping duplicates", "SourceFileBulkCreateReturningArgsSchema", { data: { ...newSourceFile, projectId: "p" }, skipDuplicates: true }, false],
    ["group-by without by", "SourceFileGroupByArgsSchema", { where: {} }, false],
    ["group-by with an unknown field", "SourceFileGroupByArgsSchema", { by: ["nope"] }, false],
    ["group-by with any take and skip", "SourceFileGroupByArgsSchema", { by: ["format"], take: -2.5, skip: 0.5, having: { fileSize: { _sum: { gt: 1 } } } }, true],
    ["list query distinct by one field", "SourceFileListQueryArgsSchema", { distinct: "format", orderBy: [{ fileSize: "asc" }], cursor: { id: ID }, take: 10 }, true],
    ["unique query without where", "SourceFileQueryUniqueArgsSchema", {}, false],
    ["upsert", "SourceFileUpsertArgsSchema", { where: { id: ID }, create: { ...newSourceFile, projectId: "p" }, update: { fileSize: 11 } }, true],
    ["bulk update with a limit", "SourceFileBulkUpdateArgsSchema", { data: { format: "wav" }, where: { format: "mp3" }, limit: 5 }, true],
    ["bulk update naming a relation", "SourceFileBulkUpdateArgsSchema", { data: { project: { connect: { id: ID } } } }, false],
    ["bulk delete with nothing", "SourceFileBulkDeleteArgsSchema", {}, true],
  ];
  it.each(cases)("%s", (_label, name, input, ok) => {
    const result = schema(name).safeParse(input);
    expect(result.success, JSON.stringify(result.error?.issues)?.slice(0, 500)).toBe(ok);
  });
});

describe("null markers in writes", () => {
  const cases: [string, string, Record<string, unknown>, string, unknown][] = [
    ["nullable JSON DbNull", "TranscriptUpdateSchema", { gospelWordsJson: "DbNull" }, "gospelWordsJson", NullMarkers.DbNull],
    ["nullable JSON JsonNull", "TranscriptUpdateSchema", { gospelWordsJson: "JsonNull" }, "gospelWordsJson", NullMarkers.JsonNull],
    ["nullable JSON value", "TranscriptUpdateSchema", { gospelWordsJson: [1, null] }, "gospelWordsJson", [1, null]],
    ["required JSON JsonNull", "TranscriptAlternativeUpdateSchema", { candidates: "JsonNull" }, "candidates", NullMarkers.JsonNull],
    ["required JSON text", "TranscriptAlternativeUpdateSchema", { candidates: "AnyNull" }, "candidates", "AnyNull"],
  ];
  it.each(cases)("%s", (_label, name, input, member, expected) => {
    expect((schema(name).parse(input) as Record<string, unknown>)[member]).toEqual(expected);
  });

  it("carry through nested writes across the relation shapes", () => {
    const parsed = schema("ProjectCreateArgsSchema").parse({
      data: {
        name: "p",
        sourceFiles: {
          create: [
            {
              ...newSourceFile,
              transcripts: {
                create: { version: 1, name: "t", project: { connect: { id: ID } }, metadata: "DbNull" },
              },
            },
          ],
        },
      },
    }) as { data: { sourceFiles: { create: { transcripts: { create: { metadata: unknown } } }[] } } };
    expect(parsed.data.sourceFiles.create[0]!.transcripts.create.metadata).toBe(NullMarkers.DbNull);
  });
});

describe("unique lookup combinations", () => {
  it.each([
    [["a", "b", "c"], [["a", "b", "c"], ["a", "b"], ["a", "c"], ["a"], ["b", "c"], ["b"], ["c"]]],
    [["a", "b"], [["a", "b"], ["a"], ["b"]]],
    [["id"], [["id"]]],
  ])("of %o", (selectors, expected) => {
    expect(uniqueCombinations(selectors)).toEqual(expected);
  });
});

describe("member lists of the source-file families", () => {
  const fields = ["id", "projectId", "filename", "filePath", "fileSize", "duration", "channels", "sampleRate", "format", "checksum", "createdAt"];
  const withoutProjectId = fields.filter((f) => f !== "projectId");
  const many = ["transcripts", "executions", "scorecards"];
  const cases: [string, string[]][] = [
    ["SourceFileSelectSchema", [...fields, "project", ...many, "_count"]],
    ["SourceFileIncludeSchema", ["project", ...many, "_count"]],
    ["SourceFileRelationArgsSchema", ["select", "include"]],
    ["SourceFileCountSelectSchema", many],
    ["SourceFileWhereSchema", ["AND", "OR", "NOT", ...fields, "project", ...many]],
    ["SourceFileOrderBySchema", [...fields, "project", ...many]],
    ["SourceFileGroupOrderBySchema", [...fields, "_count", "_avg", "_max", "_min", "_sum"]],
    ["SourceFileAvgOrderBySchema", ["fileSize", "duration", "channels", "sampleRate"]],
    ["SourceFileHavingSchema", ["AND", "OR", "NOT", ...fields]],
    ["SourceFileCreateSchema", [...withoutProjectId, "project", ...many]],
    ["SourceFileCreateByKeySchema", [...fields, ...many]],
    ["SourceFileUpdateSchema", [...withoutProjectId, "project", ...many]],
    ["SourceFileUpdateByKeySchema", [...fields, ...many]],
    ["SourceFileCreateManySchema", fields],
    ["SourceFileUpdateManySchema", withoutProjectId],
    ["SourceFileUpdateManyByKeySchema", fields],
    ["SourceFileCreateWithoutProjectSchema", [...withoutProjectId, ...many]],
    ["SourceFileCreateByKeyWithoutProjectSchema", [...withoutProjectId, ...many]],
    ["SourceFileCreateManyForProjectSchema", withoutProjectId],
    ["SourceFileUpdateManyWithoutProjectSchema", ["where", "data"]],
    ["SourceFileScalarWhereSchema", ["AND", "OR", "NOT", ...fields]],
    ["ProjectSourceFilesCreateSchema", ["create", "connectOrCreate", "createMany", "connect"]],
    [
      "ProjectSourceFilesUpdateSchema",
      ["create", "connectOrCreate", "upsert", "createMany", "set", "disconnect", "delete", "connect", "update", "updateMany", "deleteMany"],
    ],
    ["SourceFileProjectCreateSchema", ["create", "connectOrCreate", "connect"]],
    ["SourceFileProjectUpdateSchema", ["create", "connectOrCreate", "upsert", "connect", "update"]],
    ["ExecutionTranscriptUpdateSchema", ["create", "connectOrCreate", "upsert", "disconnect", "delete", "connect", "update"]],
    ["ProjectCreateWithoutSourceFilesSchema", ["id", "name", "description", "createdAt", "updatedAt", "transcripts", "contexts", "comparisons"]],
    ["ProjectUpsertWithoutSourceFilesSchema", ["update", "create", "where"]],
    ["ProjectUpdateToOneWithoutSourceFilesSchema", ["where", "data"]],
    ["SourceFileListQueryArgsSchema", ["select", "include", "where", "orderBy", "cursor", "take", "skip", "distinct"]],
    ["SourceFileGroupByArgsSchema", ["where", "orderBy", "by", "having", "take", "skip"]],
    ["SourceFileBulkUpdateArgsSchema", ["data", "where", "limit"]],
    ["UserSettingsListQueryArgsSchema", ["select", "where", "orderBy", "cursor", "take", "skip", "distinct"]],
  ];
  it.each(cases)("%s", (name, expected) => {
    expect(memberNames(name)).toEqual(expected);
  });
});
