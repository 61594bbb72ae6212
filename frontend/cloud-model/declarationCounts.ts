// Counts the declarations of the generated module per block, reading the committed text, and
// checks every name against the naming rule of its block. Independent of the generator's code:
// the rules here are written from the model alone.
import { type DataModel, type Model, type OneRelation } from "./model";

export interface BlockDeclarations {
  readonly block: number;
  readonly names: readonly string[];
}

const MARKER = /^\/\/ ---- block (\d+): /;
const DECLARATION = /^export const ([A-Za-z_$][\w$]*)\b/;

export function countDeclarations(source: string): BlockDeclarations[] {
  const blocks: { block: number; names: string[] }[] = [];
  for (const line of source.split("\n")) {
    const marker = MARKER.exec(line);
    if (marker) {
      blocks.push({ block: Number(marker[1]), names: [] });
      continue;
    }
    const declaration = DECLARATION.exec(line);
    if (declaration) {
      const current = blocks.at(-1);
      if (!current) throw new Error(`declaration ${declaration[1]} before the first block`);
      current.names.push(declaration[1]!);
    }
  }
  return blocks;
}

export function formatCounts(blocks: readonly BlockDeclarations[]): string {
  const total = blocks.reduce((sum, b) => sum + b.names.length, 0);
  const lines = blocks.map((b) => `block ${String(b.block).padStart(2)}: ${String(b.names.length).padStart(4)}`);
  return [...lines, `total   : ${String(total).padStart(4)}`].join("\n");
}

const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);
const alt = (xs: readonly string[]) => `(?:${[...xs].sort((a, b) => b.length - a.length).join("|")})`;
const exact = (...segments: string[]) => new RegExp(`^${segments.join("")}$`);

/** Names that break the naming rule of their block; empty when all follow it. */
export function namePatternViolations(blocks: readonly BlockDeclarations[], model: DataModel): string[] {
  const models = model.models;
  const M = alt(models.map((m) => m.name));
  const kinds = alt(["Text", "Int", "Float", "Bool", "DateTime", "Json", ...model.enums.map((e) => e.name)]);
  const pairs = (pick: (m: Model) => readonly { name: string }[]) =>
    alt(models.flatMap((m) => pick(m).map((r) => `${m.name}${cap(r.name)}`)));
  const ones = (m: Model) => m.relations.filter((r): r is OneRelation => r.type === "one");
  const manys = (m: Model) => m.relations.filter((r) => r.type === "many");
  const withoutPairs = (pick: (m: Model) => readonly { name: string }[], roles: string[]) =>
    alt(models.flatMap((m) => pick(m).flatMap((r) => roles.map((role) => `${m.name}${role}${cap(r.name)}`))));
  const compoundSelectors = alt(
    models.flatMap((m) => m.uniques.filter((u) => u.length > 1).map((u) => `${m.name}${u.map(cap).join("")}`)),
  );

  const fixedFirst = [
    "NullMarkers",
    "toNullMarker",
    "JsonValueSchema",
    "NullableJsonValueSchema",
    "InputJsonValueSchema",
    "IsolationLevel",
    ...models.map((m) => `${m.name}ScalarFields`),
    "SortOrder",
    "NullableJsonNullInput",
    "JsonNullInput",
    "NullsOrder",
    "JsonNullFilter",
    "QueryMode",
    ...model.enums.map((e) => e.name),
  ];
  const rules: Record<number, RegExp[] | string[]> = {
    1: fixedFirst,
    2: models.map((m) => `${m.name}Schema`),
    3: [exact(M, "(?:Include|RelationArgs|CountArgs|CountSelect|Select)Schema")],
    4: [exact(M, "(?:Where|OrderBy|WhereUnique|GroupOrderBy|Having)Schema")],
    5: [exact(M, "(?:Create|CreateByKey|Update|UpdateByKey|CreateMany|UpdateMany|UpdateManyByKey)Schema")],
    6: [
      exact("(?:Nullable)?", kinds, "(?:Agg)?FilterSchema"),
      exact(M, "(?:Nullable)?RelationFilterSchema"),
      exact(M, "List(?:Filter|OrderBy)Schema"),
      exact("SortOrderInputSchema"),
      exact(M, "(?:Count|Max|Min|Avg|Sum)OrderBySchema"),
      exact(compoundSelectors, "SelectorSchema"),
    ],
    7: [
      exact(pairs(manys), "(?:Create|CreateByKey|Update|UpdateByKey)Schema"),
      exact(pairs(ones), "(?:Create|Update)Schema"),
      exact("(?:Nullable)?", kinds, "UpdateOpsSchema"),
    ],
    8: [exact("Nested(?:Nullable)?", kinds, "(?:Agg)?FilterSchema")],
    9: [
      exact(
        withoutPairs(ones, [
          "CreateWithout",
          "CreateByKeyWithout",
          "CreateOrConnectWithout",
          "UpsertWithout",
          "UpdateByUniqueWithout",
          "UpdateManyWithout",
          "UpdateWithout",
          "UpdateByKeyWithout",
          "UpdateManyByKeyWithout",
          "CreateManyFor",
        ]),
        "Schema",
      ),
      exact(withoutPairs(ones, ["CreateManyFor"]), "EnvelopeSchema"),
      exact(
        withoutPairs(manys, [
          "CreateWithout",
          "CreateByKeyWithout",
          "CreateOrConnectWithout",
          "UpsertWithout",
          "UpdateToOneWithout",
          "UpdateWithout",
          "UpdateByKeyWithout",
        ]),
        "Schema",
      ),
      exact(M, "ScalarWhereSchema"),
    ],
    10: [exact(M, "(?:QueryFirst|QueryFirstOrFail|ListQuery|Aggregate|GroupBy|QueryUnique|QueryUniqueOrFail)ArgsSchema")],
    11: [
      exact(
        M,
        "(?:Create|Upsert|BulkCreate|BulkCreateReturning|Delete|Update|BulkUpdate|BulkUpdateReturning|BulkDelete)ArgsSchema",
      ),
    ],
  };

  const violations: string[] = [];
  for (const { block, names } of blocks) {
    const rule = rules[block];
    if (!rule) {
      violations.push(`unexpected block ${block}`);
      continue;
    }
    if (typeof rule[0] === "string") {
      // Blocks 1 and 2 have fixed names in a fixed order.
      const expected = rule as string[];
      if (names.join(",") !== expected.join(",")) violations.push(`block ${block}: names or order differ`);
      continue;
    }
    for (const name of names) {
      if (!(rule as RegExp[]).some((re) => re.test(name))) violations.push(`block ${block}: ${name}`);
    }
  }
  return violations;
}
