// Emits cloudModel.generated.ts from the data model in model.ts: the shared declarations, the
// record schemas and every argument schema, in a fixed block order. `generate` is pure so the
// freshness test can compare its output with the committed file byte for byte.
import { isEnumKind, type DataModel, type Field, type ManyRelation, type Model, type OneRelation } from "./model";

export const GENERATED_FILE = "cloudModel.generated.ts";

/** Titles of the emitted blocks, in emission order; the block number is the index plus one. */
export const BLOCK_TITLES = [
  "shared declarations and scalar-field lists",
  "record schemas",
  "field selections and relation arguments",
  "filters, orderings and unique lookups",
  "create and update shapes",
  "scalar and aggregate filters, relation filters, orderings, compound selectors",
  "nested relation writes and field update operations",
  "nested filters",
  "relation-side shapes and scalar filters of list targets",
  "query operation arguments",
  "write operation arguments",
] as const;

/** The line that opens block `n` in the generated file. */
export function blockMarker(n: number): string {
  return `// ---- block ${n}: ${BLOCK_TITLES[n - 1]} ----`;
}

/**
 * The combinations a unique lookup accepts: every non-empty subset of the selectors, in
 * descending order of their bit patterns with the first selector as the highest bit.
 */
export function uniqueCombinations<T>(selectors: readonly T[]): T[][] {
  const n = selectors.length;
  const out: T[][] = [];
  for (let bits = (1 << n) - 1; bits > 0; bits--) {
    out.push(selectors.filter((_, i) => (bits & (1 << (n - 1 - i))) !== 0));
  }
  return out;
}

const cap = (s: string) => s.charAt(0).toUpperCase() + s.slice(1);

// ---------------------------------------------------------------------------------------------
// Model facts

interface Facts {
  readonly model: DataModel;
  readonly byName: ReadonlyMap<string, Model>;
  readonly enumNames: ReadonlySet<string>;
}

const ones = (m: Model) => m.relations.filter((r): r is OneRelation => r.type === "one");
const manys = (m: Model) => m.relations.filter((r): r is ManyRelation => r.type === "many");
const referenceFields = (m: Model) => new Set(ones(m).map((r) => r.reference));
const isNumber = (f: Field) => f.kind === "int" || f.kind === "float";
const hasNumbers = (m: Model) => m.fields.some(isNumber);

function collectFacts(model: DataModel): Facts {
  const byName = new Map(model.models.map((m) => [m.name, m]));
  const enumNames = new Set(model.enums.map((e) => e.name));
  for (const m of model.models) {
    const names = new Set<string>();
    for (const f of m.fields) {
      if (isEnumKind(f.kind) && !enumNames.has(f.kind)) throw new Error(`${m.name}.${f.name}: unknown kind ${f.kind}`);
      names.add(f.name);
    }
    for (const r of m.relations) {
      if (names.has(r.name)) throw new Error(`${m.name}.${r.name}: relation named like a field`);
      names.add(r.name);
      const target = byName.get(r.target);
      if (!target) throw new Error(`${m.name}.${r.name}: unknown target ${r.target}`);
      const back = target.relations.find((b) => b.name === r.back);
      if (!back || back.target !== m.name || back.back !== r.name || back.type === r.type) {
        throw new Error(`${m.name}.${r.name}: back relation ${r.target}.${r.back} does not match`);
      }
      if (r.type === "one") {
        const ref = m.fields.find((f) => f.name === r.reference);
        if (!ref || ref.nullable !== r.optional) throw new Error(`${m.name}.${r.name}: bad reference field ${r.reference}`);
      }
    }
    for (const u of m.uniques) {
      for (const f of u) if (!m.fields.some((x) => x.name === f)) throw new Error(`${m.name}: unique on unknown field ${f}`);
    }
  }
  return { model, byName, enumNames };
}

interface Selector {
  /** Member name in a unique lookup ("id", "name", "sourceFileId_version"). */
  readonly key: string;
  readonly fields: readonly Field[];
}

function selectors(m: Model): Selector[] {
  const field = (name: string) => m.fields.find((f) => f.name === name)!;
  const singles = m.uniques.filter((u) => u.length === 1);
  const compounds = m.uniques.filter((u) => u.length > 1);
  return [["id"], ...singles, ...compounds].map((u) => ({ key: u.join("_"), fields: u.map(field) }));
}

const compoundSelectorName = (m: Model, s: Selector) => `${m.name}${s.fields.map((f) => cap(f.name)).join("")}SelectorSchema`;

// ---------------------------------------------------------------------------------------------
// Field kinds and their filter / update-operation names

/** The word that names a field's kind in filter and update-operation names. */
function kindWord(kind: string): string {
  switch (kind) {
    case "text":
    case "cuid":
      return "Text";
    case "int":
      return "Int";
    case "float":
      return "Float";
    case "bool":
      return "Bool";
    case "dateTime":
      return "DateTime";
    case "json":
      return "Json";
    default:
      return kind;
  }
}

const prefix = (nullable: boolean) => (nullable ? "Nullable" : "");
const filterName = (f: Field) => `${prefix(f.nullable)}${kindWord(f.kind)}FilterSchema`;
const aggFilterName = (f: Field) => `${prefix(f.nullable)}${kindWord(f.kind)}AggFilterSchema`;
const updateOpsName = (f: Field) => `${prefix(f.nullable)}${kindWord(f.kind)}UpdateOpsSchema`;

/** The plain value of a kind; `whole` demands whole numbers of integer kinds. */
function plainValue(kind: string, whole: boolean): string {
  switch (kind) {
    case "text":
    case "cuid":
      return "z.string()";
    case "int":
      return whole ? "z.number().int()" : "z.number()";
    case "float":
      return "z.number()";
    case "bool":
      return "z.boolean()";
    case "dateTime":
      return "dateTimeValue";
    case "json":
      throw new Error("JSON values have no plain form");
    default:
      return kind;
  }
}

/** A JSON input for a field that cannot be database null: the text "DbNull" is refused, not stored as text. */
function requiredJsonInput(r: Refs): string {
  return `${r.direct("InputJsonValueSchema")}.refine((value) => value !== "DbNull", "A required JSON field cannot hold DbNull")`;
}

// ---------------------------------------------------------------------------------------------
// Code building

/** Collects the names that a declaration refers to, in the order they appear. */
class Refs {
  readonly names: string[] = [];
  lazy(name: string): string {
    this.names.push(name);
    return `z.lazy(() => ${name})`;
  }
  direct(name: string): string {
    this.names.push(name);
    return name;
  }
}

type Member = readonly [key: string, code: string];

function strictObject(members: readonly Member[]): string {
  if (members.length === 0) return "strictObject({})";
  return `strictObject({\n${members.map(([k, v]) => `  ${k}: ${v},\n`).join("")}})`;
}

const optional = (code: string) => `${code}.optional()`;
const nullable = (code: string) => `${code}.nullable()`;
const union = (...codes: string[]) => `z.union([${codes.join(", ")}])`;
const list = (code: string) => `z.array(${code})`;
const oneOrList = (code: string) => `oneOrList(${code})`;

interface Decl {
  readonly name: string;
  readonly block: number;
  /** Type annotation of the declaration, if any. */
  readonly type: string | null;
  readonly code: string;
  readonly deps: readonly string[];
}

type Build = (refs: Refs) => string;

function decl(name: string, block: number, type: string | null, build: Build): Decl {
  const refs = new Refs();
  const code = build(refs);
  return { name, block, type, code, deps: refs.names };
}

// ---------------------------------------------------------------------------------------------
// Field forms

function whereForm(r: Refs, f: Field, whole: boolean): string {
  if (f.kind === "json") return optional(r.lazy(filterName(f)));
  const form = union(r.lazy(filterName(f)), plainValue(f.kind, whole));
  return optional(f.nullable ? nullable(form) : form);
}

function havingForm(r: Refs, f: Field): string {
  if (f.kind === "json") return optional(r.lazy(aggFilterName(f)));
  const form = union(r.lazy(aggFilterName(f)), plainValue(f.kind, false));
  return optional(f.nullable ? nullable(form) : form);
}

function jsonWriteForm(r: Refs, f: Field): string {
  // Plain null is no JSON input: a write says which null it means through a marker text.
  return f.nullable
    ? union(r.direct("NullableJsonNullInput"), r.direct("InputJsonValueSchema"))
    : union(r.direct("JsonNullInput"), requiredJsonInput(r));
}

function createForm(r: Refs, f: Field): string {
  let form: string;
  if (f.kind === "json") form = jsonWriteForm(r, f);
  else {
    form = f.kind === "cuid" ? r.direct("cuidText") : plainValue(f.kind, true);
    if (f.nullable) form = nullable(form);
  }
  return f.nullable || f.serviceDefault ? optional(form) : form;
}

function updateForm(r: Refs, f: Field): string {
  if (f.kind === "json") return optional(jsonWriteForm(r, f));
  const form = union(plainValue(f.kind, true), r.lazy(updateOpsName(f)));
  return optional(f.nullable ? nullable(form) : form);
}

function orderByForm(r: Refs, f: Field): string {
  return optional(f.nullable ? union(r.direct("SortOrder"), r.lazy("SortOrderInputSchema")) : r.direct("SortOrder"));
}

function logicMembers(r: Refs, self: string): Member[] {
  return [
    ["AND", optional(oneOrList(r.lazy(self)))],
    ["OR", optional(list(r.lazy(self)))],
    ["NOT", optional(oneOrList(r.lazy(self)))],
  ];
}

// ---------------------------------------------------------------------------------------------
// Per-model families (blocks 3, 4, 5)

function relationFilterMember(r: Refs, rel: OneRelation | ManyRelation): string {
  if (rel.type === "many") return optional(r.lazy(`${rel.target}ListFilterSchema`));
  if (rel.optional) {
    return optional(nullable(union(r.lazy(`${rel.target}NullableRelationFilterSchema`), r.lazy(`${rel.target}WhereSchema`))));
  }
  return optional(union(r.lazy(`${rel.target}RelationFilterSchema`), r.lazy(`${rel.target}WhereSchema`)));
}

function selectionMembers(r: Refs, m: Model): Member[] {
  const members: Member[] = m.relations.map((rel) => [
    rel.name,
    optional(
      union(
        "z.boolean()",
        r.lazy(rel.type === "one" ? `${rel.target}RelationArgsSchema` : `${rel.target}ListQueryArgsSchema`),
      ),
    ),
  ]);
  if (manys(m).length > 0) members.push(["_count", optional(union("z.boolean()", r.lazy(`${m.name}CountArgsSchema`)))]);
  return members;
}

function selectionFamilies(m: Model): Decl[] {
  const M = m.name;
  const out: Decl[] = [];
  if (m.relations.length > 0) {
    out.push(decl(`${M}IncludeSchema`, 3, "z.ZodType", (r) => strictObject(selectionMembers(r, m))));
    out.push(
      decl(`${M}RelationArgsSchema`, 3, "z.ZodType", (r) =>
        strictObject([
          ["select", optional(r.lazy(`${M}SelectSchema`))],
          ["include", optional(r.lazy(`${M}IncludeSchema`))],
        ]),
      ),
    );
  }
  if (manys(m).length > 0) {
    out.push(
      decl(`${M}CountArgsSchema`, 3, "z.ZodType", (r) =>
        strictObject([["select", `${r.lazy(`${M}CountSelectSchema`)}.nullish()`]]),
      ),
    );
    out.push(
      decl(`${M}CountSelectSchema`, 3, "z.ZodType", () =>
        strictObject(manys(m).map((rel) => [rel.name, optional("z.boolean()")])),
      ),
    );
  }
  out.push(
    decl(`${M}SelectSchema`, 3, "z.ZodType", (r) =>
      strictObject([
        ...m.fields.map((f): Member => [f.name, optional("z.boolean()")]),
        ...selectionMembers(r, m),
      ]),
    ),
  );
  return out;
}

function whereFieldMembers(r: Refs, m: Model, whole: boolean, skip: ReadonlySet<string> = new Set()): Member[] {
  return m.fields.filter((f) => !skip.has(f.name)).map((f) => [f.name, whereForm(r, f, whole)]);
}

function lookupFamilies(m: Model): Decl[] {
  const M = m.name;
  const where = `${M}WhereSchema`;
  const orderFields = (r: Refs) => m.fields.map((f): Member => [f.name, orderByForm(r, f)]);
  const sels = selectors(m);
  const selectorValue = (r: Refs, s: Selector) =>
    s.fields.length > 1 ? r.lazy(compoundSelectorName(m, s)) : plainValue(s.fields[0]!.kind, true);
  const aggregates: [string, string, boolean][] = [
    ["_count", "Count", true],
    ["_avg", "Avg", hasNumbers(m)],
    ["_max", "Max", true],
    ["_min", "Min", true],
    ["_sum", "Sum", hasNumbers(m)],
  ];
  return [
    decl(where, 4, "z.ZodType", (r) =>
      strictObject([
        ...logicMembers(r, where),
        ...whereFieldMembers(r, m, false),
        ...m.relations.map((rel): Member => [rel.name, relationFilterMember(r, rel)]),
      ]),
    ),
    decl(`${M}OrderBySchema`, 4, "z.ZodType", (r) =>
      strictObject([
        ...orderFields(r),
        ...m.relations.map((rel): Member => [
          rel.name,
          optional(r.lazy(rel.type === "one" ? `${rel.target}OrderBySchema` : `${rel.target}ListOrderBySchema`)),
        ]),
      ]),
    ),
    decl(`${M}WhereUniqueSchema`, 4, "z.ZodType", (r) => {
      // The strict object of every member comes first, then the combinations: an intersection
      // would not do, since it lets through a member that only one of its sides refuses.
      const singleFields = new Set(sels.filter((s) => s.fields.length === 1).map((s) => s.key));
      const all = strictObject([
        ...sels.map((s): Member => [s.key, optional(selectorValue(r, s))]),
        ...logicMembers(r, where),
        ...whereFieldMembers(r, m, true, singleFields),
        ...m.relations.map((rel): Member => [rel.name, relationFilterMember(r, rel)]),
      ]);
      const combos = uniqueCombinations(sels).map(
        (combo) => `z.looseObject({ ${combo.map((s) => `${s.key}: ${selectorValue(r, s)}`).join(", ")} })`,
      );
      return `${all}.pipe(z.union([\n${combos.map((c) => `  ${c},\n`).join("")}]))`;
    }),
    decl(`${M}GroupOrderBySchema`, 4, "z.ZodType", (r) =>
      strictObject([
        ...orderFields(r),
        ...aggregates
          .filter(([, , has]) => has)
          .map(([key, role]): Member => [key, optional(r.lazy(`${M}${role}OrderBySchema`))]),
      ]),
    ),
    decl(`${M}HavingSchema`, 4, "z.ZodType", (r) =>
      strictObject([
        ...logicMembers(r, `${M}HavingSchema`),
        ...m.fields.map((f): Member => [f.name, havingForm(r, f)]),
      ]),
    ),
  ];
}

interface ShapeOptions {
  readonly mode: "create" | "update";
  /** Key form: reference fields written directly, no *one* relation members. */
  readonly key: boolean;
  readonly relations: boolean;
  readonly omitRelation?: string;
  readonly omitField?: string;
}

/** The members of a create or update shape of a model. */
function writeMembers(r: Refs, m: Model, o: ShapeOptions): Member[] {
  const refsOfOne = referenceFields(m);
  const fields = m.fields.filter((f) => (o.key || !refsOfOne.has(f.name)) && f.name !== o.omitField);
  const members: Member[] = fields.map((f) => [f.name, o.mode === "create" ? createForm(r, f) : updateForm(r, f)]);
  if (o.relations) {
    for (const rel of m.relations) {
      if (rel.name === o.omitRelation || (o.key && rel.type === "one")) continue;
      const nested = r.lazy(`${m.name}${cap(rel.name)}${o.mode === "create" ? "Create" : "Update"}${o.key ? "ByKey" : ""}Schema`);
      const required = o.mode === "create" && rel.type === "one" && !rel.optional;
      members.push([rel.name, required ? nested : optional(nested)]);
    }
  }
  return members;
}

const WRITE_ROLES: [role: string, options: ShapeOptions][] = [
  ["Create", { mode: "create", key: false, relations: true }],
  ["CreateByKey", { mode: "create", key: true, relations: true }],
  ["Update", { mode: "update", key: false, relations: true }],
  ["UpdateByKey", { mode: "update", key: true, relations: true }],
  ["CreateMany", { mode: "create", key: true, relations: false }],
  ["UpdateMany", { mode: "update", key: false, relations: false }],
  ["UpdateManyByKey", { mode: "update", key: true, relations: false }],
];

function writeFamilies(m: Model): Decl[] {
  return WRITE_ROLES.map(([role, o]) =>
    decl(`${m.name}${role}Schema`, 5, "z.ZodType", (r) => strictObject(writeMembers(r, m, o))),
  );
}

// ---------------------------------------------------------------------------------------------
// Operation arguments (blocks 10, 11): declared last, so they name the schemas they use directly.

function operationFamilies(m: Model): { query: Decl[]; write: Decl[] } {
  const M = m.name;
  const withInclude = m.relations.length > 0;
  const head = (r: Refs): Member[] => [
    ["select", optional(r.direct(`${M}SelectSchema`))],
    ...(withInclude ? [["include", optional(r.direct(`${M}IncludeSchema`))] as Member] : []),
  ];
  const paging: Member[] = [
    ["take", optional("z.number()")],
    ["skip", optional("z.number()")],
  ];
  const listQuery = (r: Refs) =>
    strictObject([
      ...head(r),
      ["where", optional(r.direct(`${M}WhereSchema`))],
      ["orderBy", optional(oneOrList(r.direct(`${M}OrderBySchema`)))],
      ["cursor", optional(r.direct(`${M}WhereUniqueSchema`))],
      ...paging,
      ["distinct", optional(oneOrList(r.direct(`${M}ScalarFields`)))],
    ]);
  const uniqueQuery = (r: Refs) => strictObject([...head(r), ["where", r.direct(`${M}WhereUniqueSchema`)]]);
  const createData = (r: Refs) => union(r.direct(`${M}CreateSchema`), r.direct(`${M}CreateByKeySchema`));
  const updateData = (r: Refs) => union(r.direct(`${M}UpdateSchema`), r.direct(`${M}UpdateByKeySchema`));
  const bulkCreate = (r: Refs) => strictObject([["data", oneOrList(r.direct(`${M}CreateManySchema`))]]);
  const bulkUpdate = (r: Refs) =>
    strictObject([
      ["data", union(r.direct(`${M}UpdateManySchema`), r.direct(`${M}UpdateManyByKeySchema`))],
      ["where", optional(r.direct(`${M}WhereSchema`))],
      ["limit", optional("z.number()")],
    ]);
  const op = (role: string, block: number, build: Build) => decl(`${M}${role}ArgsSchema`, block, "z.ZodType", build);
  return {
    query: [
      op("QueryFirst", 10, listQuery),
      op("QueryFirstOrFail", 10, listQuery),
      op("ListQuery", 10, listQuery),
      op("Aggregate", 10, (r) =>
        strictObject([
          ["where", optional(r.direct(`${M}WhereSchema`))],
          ["orderBy", optional(oneOrList(r.direct(`${M}OrderBySchema`)))],
          ["cursor", optional(r.direct(`${M}WhereUniqueSchema`))],
          ...paging,
        ]),
      ),
      op("GroupBy", 10, (r) =>
        strictObject([
          ["where", optional(r.direct(`${M}WhereSchema`))],
          ["orderBy", optional(oneOrList(r.direct(`${M}GroupOrderBySchema`)))],
          ["by", list(r.direct(`${M}ScalarFields`))],
          ["having", optional(r.direct(`${M}HavingSchema`))],
          ...paging,
        ]),
      ),
      op("QueryUnique", 10, uniqueQuery),
      op("QueryUniqueOrFail", 10, uniqueQuery),
    ],
    write: [
      op("Create", 11, (r) => strictObject([...head(r), ["data", createData(r)]])),
      op("Upsert", 11, (r) =>
        strictObject([
          ...head(r),
          ["where", r.direct(`${M}WhereUniqueSchema`)],
          ["create", createData(r)],
          ["update", updateData(r)],
        ]),
      ),
      op("BulkCreate", 11, bulkCreate),
      op("BulkCreateReturning", 11, bulkCreate),
      op("Delete", 11, (r) => strictObject([...head(r), ["where", r.direct(`${M}WhereUniqueSchema`)]])),
      op("Update", 11, (r) =>
        strictObject([...head(r), ["data", updateData(r)], ["where", r.direct(`${M}WhereUniqueSchema`)]]),
      ),
      op("BulkUpdate", 11, bulkUpdate),
      op("BulkUpdateReturning", 11, bulkUpdate),
      op("BulkDelete", 11, (r) =>
        strictObject([
          ["where", optional(r.direct(`${M}WhereSchema`))],
          ["limit", optional("z.number()")],
        ]),
      ),
    ],
  };
}

// ---------------------------------------------------------------------------------------------
// Helpers emitted in order of first use (blocks 6 to 9)

type Registry = Map<string, () => Decl>;

function register(reg: Registry, name: string, block: number, build: Build) {
  if (reg.has(name)) throw new Error(`duplicate helper ${name}`);
  reg.set(name, () => decl(name, block, "z.ZodType", build));
}

interface KindKey {
  readonly kind: string;
  readonly nullable: boolean;
}

function registerFilters(reg: Registry, kinds: readonly KindKey[]) {
  for (const { kind, nullable: isNullable } of kinds) {
    const f: Field = { name: "", kind, nullable: isNullable, serviceDefault: false };
    const word = `${prefix(isNullable)}${kindWord(kind)}`;
    const orNull = (code: string) => (isNullable ? nullable(code) : code);

    const baseMembers = (r: Refs, notTarget: string): Member[] => {
      if (kind === "json") {
        return [
          ["equals", optional(orNull(r.direct("InputJsonValueSchema")))],
          ["path", optional("z.string()")],
          ["mode", optional(r.direct("QueryMode"))],
          ["string_contains", optional("z.string()")],
          ["string_starts_with", optional("z.string()")],
          ["string_ends_with", optional("z.string()")],
          ["array_starts_with", optional(nullable(r.direct("InputJsonValueSchema")))],
          ["array_ends_with", optional(nullable(r.direct("InputJsonValueSchema")))],
          ["not", optional(orNull(r.direct("InputJsonValueSchema")))],
        ];
      }
      const v = isEnumKind(kind) ? r.direct(kind) : plainValue(kind, false);
      const members: Member[] = [["equals", optional(orNull(v))]];
      if (kind !== "bool") {
        members.push(["in", optional(orNull(list(v)))], ["notIn", optional(orNull(list(v)))]);
      }
      if (kind === "text" || kind === "int" || kind === "float" || kind === "dateTime") {
        for (const k of ["lt", "lte", "gt", "gte"]) members.push([k, optional(v)]);
      }
      if (kind === "text") {
        for (const k of ["contains", "startsWith", "endsWith"]) members.push([k, optional(v)]);
      }
      members.push(["not", optional(orNull(union(v, r.lazy(notTarget))))]);
      return members;
    };
    const aggMembers = (r: Refs, notTarget: string): Member[] => {
      const nested = (w: string) => r.lazy(`Nested${w}FilterSchema`);
      const members: Member[] = [
        ...baseMembers(r, notTarget),
        ["_count", optional(nested(`${prefix(isNullable)}Int`))],
        ["_min", optional(nested(word))],
        ["_max", optional(nested(word))],
      ];
      if (kind === "int" || kind === "float") {
        members.push(["_avg", optional(nested(`${prefix(isNullable)}Float`))], ["_sum", optional(nested(word))]);
      }
      return members;
    };

    register(reg, filterName(f), 6, (r) => strictObject(baseMembers(r, `Nested${word}FilterSchema`)));
    register(reg, aggFilterName(f), 6, (r) => strictObject(aggMembers(r, `Nested${word}AggFilterSchema`)));
    register(reg, `Nested${word}FilterSchema`, 8, (r) => strictObject(baseMembers(r, `Nested${word}FilterSchema`)));
    if (kind !== "json") {
      register(reg, `Nested${word}AggFilterSchema`, 8, (r) =>
        strictObject(aggMembers(r, `Nested${word}AggFilterSchema`)),
      );
      register(reg, updateOpsName(f), 7, (r) => {
        const v = isEnumKind(kind) ? r.direct(kind) : plainValue(kind, false);
        const members: Member[] = [["set", optional(orNull(v))]];
        if (kind === "int" || kind === "float") {
          for (const k of ["increment", "decrement", "multiply", "divide"]) members.push([k, optional("z.number()")]);
        }
        return strictObject(members);
      });
    }
  }
}

function registerModelHelpers(reg: Registry, facts: Facts) {
  register(reg, "SortOrderInputSchema", 6, (r) =>
    strictObject([
      ["sort", r.direct("SortOrder")],
      ["nulls", optional(r.direct("NullsOrder"))],
    ]),
  );
  for (const m of facts.model.models) {
    const M = m.name;
    register(reg, `${M}RelationFilterSchema`, 6, (r) =>
      strictObject([
        ["is", optional(r.lazy(`${M}WhereSchema`))],
        ["isNot", optional(r.lazy(`${M}WhereSchema`))],
      ]),
    );
    register(reg, `${M}NullableRelationFilterSchema`, 6, (r) =>
      strictObject([
        ["is", optional(nullable(r.lazy(`${M}WhereSchema`)))],
        ["isNot", optional(nullable(r.lazy(`${M}WhereSchema`)))],
      ]),
    );
    register(reg, `${M}ListFilterSchema`, 6, (r) =>
      strictObject(["every", "some", "none"].map((k): Member => [k, optional(r.lazy(`${M}WhereSchema`))])),
    );
    register(reg, `${M}ListOrderBySchema`, 6, (r) => strictObject([["_count", optional(r.direct("SortOrder"))]]));
    const aggregateOrdering = (role: string, pick: (f: Field) => boolean) =>
      register(reg, `${M}${role}OrderBySchema`, 6, (r) =>
        strictObject(m.fields.filter(pick).map((f): Member => [f.name, optional(r.direct("SortOrder"))])),
      );
    aggregateOrdering("Count", () => true);
    aggregateOrdering("Max", (f) => f.kind !== "json");
    aggregateOrdering("Min", (f) => f.kind !== "json");
    if (hasNumbers(m)) {
      aggregateOrdering("Avg", isNumber);
      aggregateOrdering("Sum", isNumber);
    }
    for (const s of selectors(m).filter((s) => s.fields.length > 1)) {
      // Every member of a compound selector is required; a nullable field is looked up by a value.
      register(reg, compoundSelectorName(m, s), 6, () =>
        strictObject(s.fields.map((f): Member => [f.name, plainValue(f.kind, true)])),
      );
    }
    register(reg, `${M}ScalarWhereSchema`, 9, (r) =>
      strictObject([...logicMembers(r, `${M}ScalarWhereSchema`), ...whereFieldMembers(r, m, false)]),
    );
  }
}

function registerRelationHelpers(reg: Registry, facts: Facts) {
  for (const owner of facts.model.models) {
    for (const rel of manys(owner)) {
      // Many side: owner M, field R, target T, back field B on T.
      const M = owner.name;
      const R = cap(rel.name);
      const target = facts.byName.get(rel.target)!;
      const T = target.name;
      const back = target.relations.find((b) => b.name === rel.back) as OneRelation;
      const B = cap(back.name);
      const tRef = back.reference;

      const eitherCreate = (r: Refs) => union(r.lazy(`${T}CreateWithout${B}Schema`), r.lazy(`${T}CreateByKeyWithout${B}Schema`));
      const eitherUpdate = (r: Refs) => union(r.lazy(`${T}UpdateWithout${B}Schema`), r.lazy(`${T}UpdateByKeyWithout${B}Schema`));
      const createMembers = (r: Refs): Member[] => [
        ["create", optional(oneOrList(eitherCreate(r)))],
        ["connectOrCreate", optional(oneOrList(r.lazy(`${T}CreateOrConnectWithout${B}Schema`)))],
        ["createMany", optional(r.lazy(`${T}CreateManyFor${B}EnvelopeSchema`))],
        ["connect", optional(oneOrList(r.lazy(`${T}WhereUniqueSchema`)))],
      ];
      const updateMembers = (r: Refs): Member[] => {
        const [create, connectOrCreate, createMany, connect] = createMembers(r);
        const unique = () => optional(oneOrList(r.lazy(`${T}WhereUniqueSchema`)));
        return [
          create!,
          connectOrCreate!,
          ["upsert", optional(oneOrList(r.lazy(`${T}UpsertWithout${B}Schema`)))],
          createMany!,
          ["set", unique()],
          ["disconnect", unique()],
          ["delete", unique()],
          connect!,
          ["update", optional(oneOrList(r.lazy(`${T}UpdateByUniqueWithout${B}Schema`)))],
          ["updateMany", optional(oneOrList(r.lazy(`${T}UpdateManyWithout${B}Schema`)))],
          ["deleteMany", optional(oneOrList(r.lazy(`${T}ScalarWhereSchema`)))],
        ];
      };
      register(reg, `${M}${R}CreateSchema`, 7, (r) => strictObject(createMembers(r)));
      register(reg, `${M}${R}CreateByKeySchema`, 7, (r) => strictObject(createMembers(r)));
      register(reg, `${M}${R}UpdateSchema`, 7, (r) => strictObject(updateMembers(r)));
      register(reg, `${M}${R}UpdateByKeySchema`, 7, (r) => strictObject(updateMembers(r)));

      const shape = (name: string, o: ShapeOptions) =>
        register(reg, name, 9, (r) => strictObject(writeMembers(r, target, o)));
      shape(`${T}CreateWithout${B}Schema`, { mode: "create", key: false, relations: true, omitRelation: back.name });
      shape(`${T}CreateByKeyWithout${B}Schema`, { mode: "create", key: true, relations: true, omitField: tRef });
      register(reg, `${T}CreateOrConnectWithout${B}Schema`, 9, (r) =>
        strictObject([
          ["where", r.lazy(`${T}WhereUniqueSchema`)],
          ["create", eitherCreate(r)],
        ]),
      );
      shape(`${T}CreateManyFor${B}Schema`, { mode: "create", key: true, relations: false, omitField: tRef });
      register(reg, `${T}CreateManyFor${B}EnvelopeSchema`, 9, (r) =>
        strictObject([["data", oneOrList(r.lazy(`${T}CreateManyFor${B}Schema`))]]),
      );
      register(reg, `${T}UpsertWithout${B}Schema`, 9, (r) =>
        strictObject([
          ["where", r.lazy(`${T}WhereUniqueSchema`)],
          ["update", eitherUpdate(r)],
          ["create", eitherCreate(r)],
        ]),
      );
      register(reg, `${T}UpdateByUniqueWithout${B}Schema`, 9, (r) =>
        strictObject([
          ["where", r.lazy(`${T}WhereUniqueSchema`)],
          ["data", eitherUpdate(r)],
        ]),
      );
      register(reg, `${T}UpdateManyWithout${B}Schema`, 9, (r) =>
        strictObject([
          ["where", r.lazy(`${T}ScalarWhereSchema`)],
          ["data", union(r.lazy(`${T}UpdateManySchema`), r.lazy(`${T}UpdateManyByKeyWithout${B}Schema`))],
        ]),
      );
      shape(`${T}UpdateWithout${B}Schema`, { mode: "update", key: false, relations: true, omitRelation: back.name });
      shape(`${T}UpdateByKeyWithout${B}Schema`, { mode: "update", key: true, relations: true, omitField: tRef });
      shape(`${T}UpdateManyByKeyWithout${B}Schema`, { mode: "update", key: true, relations: false, omitField: tRef });

      // One side: owner T, field B, target M; the shapes are M's without R.
      const oneCreate = (r: Refs) => union(r.lazy(`${M}CreateWithout${R}Schema`), r.lazy(`${M}CreateByKeyWithout${R}Schema`));
      const oneUpdate = (r: Refs) => union(r.lazy(`${M}UpdateWithout${R}Schema`), r.lazy(`${M}UpdateByKeyWithout${R}Schema`));
      register(reg, `${T}${B}CreateSchema`, 7, (r) =>
        strictObject([
          ["create", optional(oneCreate(r))],
          ["connectOrCreate", optional(r.lazy(`${M}CreateOrConnectWithout${R}Schema`))],
          ["connect", optional(r.lazy(`${M}WhereUniqueSchema`))],
        ]),
      );
      register(reg, `${T}${B}UpdateSchema`, 7, (r) => {
        const members: Member[] = [
          ["create", optional(oneCreate(r))],
          ["connectOrCreate", optional(r.lazy(`${M}CreateOrConnectWithout${R}Schema`))],
          ["upsert", optional(r.lazy(`${M}UpsertWithout${R}Schema`))],
        ];
        if (back.optional) {
          // Only an optional relation can be cut or have its record removed from this side.
          const cut = () => optional(union("z.boolean()", r.lazy(`${M}WhereSchema`)));
          members.push(["disconnect", cut()], ["delete", cut()]);
        }
        members.push(
          ["connect", optional(r.lazy(`${M}WhereUniqueSchema`))],
          [
            "update",
            optional(
              union(
                r.lazy(`${M}UpdateToOneWithout${R}Schema`),
                r.lazy(`${M}UpdateWithout${R}Schema`),
                r.lazy(`${M}UpdateByKeyWithout${R}Schema`),
              ),
            ),
          ],
        );
        return strictObject(members);
      });
      const oneShape = (name: string, o: ShapeOptions) =>
        register(reg, name, 9, (r) => strictObject(writeMembers(r, owner, o)));
      oneShape(`${M}CreateWithout${R}Schema`, { mode: "create", key: false, relations: true, omitRelation: rel.name });
      oneShape(`${M}CreateByKeyWithout${R}Schema`, { mode: "create", key: true, relations: true, omitRelation: rel.name });
      register(reg, `${M}CreateOrConnectWithout${R}Schema`, 9, (r) =>
        strictObject([
          ["where", r.lazy(`${M}WhereUniqueSchema`)],
          ["create", oneCreate(r)],
        ]),
      );
      register(reg, `${M}UpsertWithout${R}Schema`, 9, (r) =>
        strictObject([
          ["update", oneUpdate(r)],
          ["create", oneCreate(r)],
          ["where", optional(r.lazy(`${M}WhereSchema`))],
        ]),
      );
      register(reg, `${M}UpdateToOneWithout${R}Schema`, 9, (r) =>
        strictObject([
          ["where", optional(r.lazy(`${M}WhereSchema`))],
          ["data", oneUpdate(r)],
        ]),
      );
      oneShape(`${M}UpdateWithout${R}Schema`, { mode: "update", key: false, relations: true, omitRelation: rel.name });
      oneShape(`${M}UpdateByKeyWithout${R}Schema`, { mode: "update", key: true, relations: true, omitRelation: rel.name });
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Blocks 1 and 2

function sharedDeclarations(facts: Facts): Decl[] {
  const fixed = (name: string, code: string, type: string | null = null, deps: string[] = []): Decl => ({
    name,
    block: 1,
    type,
    code,
    deps,
  });
  const enumCode = (values: readonly string[]) => `z.enum([${values.map((v) => JSON.stringify(v)).join(", ")}])`;
  return [
    fixed(
      "NullMarkers",
      `Object.freeze({
  DbNull: Symbol.for("qebCloud.DbNull"),
  JsonNull: Symbol.for("qebCloud.JsonNull"),
  AnyNull: Symbol.for("qebCloud.AnyNull"),
})`,
    ),
    fixed(
      "toNullMarker",
      `(value: unknown): unknown =>
  !value || value === "DbNull" ? NullMarkers.DbNull : value === "JsonNull" ? NullMarkers.JsonNull : value`,
    ),
    fixed(
      "JsonValueSchema",
      `z.union([
  z.string(),
  z.number(),
  z.boolean(),
  z.null(),
  z.array(z.lazy(() => JsonValueSchema)),
  z.record(z.string(), z.lazy(() => JsonValueSchema).optional()),
])`,
      "z.ZodType<JsonValue>",
    ),
    // Only null and the two marker texts become markers: a stored 0, false or "" stays a value.
    fixed(
      "NullableJsonValueSchema",
      `JsonValueSchema.transform((value) =>
  value === null || value === "DbNull" || value === "JsonNull" ? toNullMarker(value) : value,
)`,
    ),
    fixed(
      "InputJsonValueSchema",
      `z.union([
  z.string(),
  z.number(),
  z.boolean(),
  z.custom<{ toJSON(): unknown }>(
    (value) => typeof value === "object" && value !== null && typeof (value as { toJSON?: unknown }).toJSON === "function",
  ),
  z.array(z.lazy(() => InputJsonValueSchema).nullable()),
  z.record(z.string(), z.lazy(() => InputJsonValueSchema).nullable()),
])`,
      "z.ZodType<InputJsonValue>",
    ),
    fixed("IsolationLevel", enumCode(["Serializable"])),
    ...facts.model.models.map((m) => fixed(`${m.name}ScalarFields`, enumCode(m.fields.map((f) => f.name)))),
    fixed("SortOrder", enumCode(["asc", "desc"])),
    fixed(
      "NullableJsonNullInput",
      `${enumCode(["DbNull", "JsonNull"])}.transform((value) =>
  value === "JsonNull" ? NullMarkers.JsonNull : NullMarkers.DbNull,
)`,
    ),
    fixed("JsonNullInput", `${enumCode(["JsonNull"])}.transform(() => NullMarkers.JsonNull)`),
    fixed("NullsOrder", enumCode(["first", "last"])),
    // Each text maps to its own marker; a filter for database null must not match JSON null.
    fixed("JsonNullFilter", `${enumCode(["DbNull", "JsonNull", "AnyNull"])}.transform((value) => NullMarkers[value])`),
    fixed("QueryMode", enumCode(["default", "insensitive"])),
    ...facts.model.enums.map((e) => fixed(e.name, enumCode(e.values))),
  ];
}

function recordSchemas(facts: Facts): Decl[] {
  return facts.model.models.map((m) => {
    // Enum-typed fields come first, then the rest, each group in declared order.
    const ordered = [...m.fields.filter((f) => isEnumKind(f.kind)), ...m.fields.filter((f) => !isEnumKind(f.kind))];
    const members = ordered.map((f): Member => {
      let form: string;
      if (f.kind === "json") {
        form = f.nullable
          ? "JsonValueSchema"
          : `JsonValueSchema.refine((value) => value !== null, "A required JSON field cannot be null")`;
      } else {
        form = f.kind === "cuid" ? "cuidText" : plainValue(f.kind, true);
        if (f.nullable) form = nullable(form);
      }
      return [f.name, form];
    });
    return {
      name: `${m.name}Schema`,
      block: 2,
      type: null,
      code: `z.object({\n${members.map(([k, v]) => `  ${k}: ${v},\n`).join("")}})`,
      deps: [],
    };
  });
}

// ---------------------------------------------------------------------------------------------
// The module

export interface GeneratedModule {
  readonly source: string;
  /** Declaration names per block, in emission order (index 0 is block 1). */
  readonly blocks: readonly (readonly string[])[];
}

export function generateModule(model: DataModel): GeneratedModule {
  const facts = collectFacts(model);
  const blocks: Decl[][] = BLOCK_TITLES.map(() => []);
  blocks[0] = sharedDeclarations(facts);
  blocks[1] = recordSchemas(facts);
  for (const m of model.models) blocks[2]!.push(...selectionFamilies(m));
  for (const m of model.models) blocks[3]!.push(...lookupFamilies(m));
  for (const m of model.models) blocks[4]!.push(...writeFamilies(m));
  for (const m of model.models) {
    const ops = operationFamilies(m);
    blocks[9]!.push(...ops.query);
    blocks[10]!.push(...ops.write);
  }

  const registry: Registry = new Map();
  // Filters and update operations are registered for every kind in both variants; an aggregate
  // filter names nested filters of kinds (nullable integer, float) that no field need have. Only
  // what something refers to is emitted.
  const kinds: KindKey[] = [];
  for (const kind of ["text", "int", "float", "bool", "dateTime", "json", ...model.enums.map((e) => e.name)]) {
    for (const n of [false, true]) kinds.push({ kind, nullable: n });
  }
  registerFilters(registry, kinds);
  registerModelHelpers(registry, facts);
  registerRelationHelpers(registry, facts);

  // Helpers come out in order of first use: a breadth-first walk from the per-model families.
  const seen = new Set<string>();
  const queue: Decl[] = [];
  const discover = (d: Decl) => {
    for (const dep of d.deps) {
      const build = registry.get(dep);
      if (!build || seen.has(dep)) continue;
      seen.add(dep);
      const helper = build();
      blocks[helper.block - 1]!.push(helper);
      queue.push(helper);
    }
  };
  for (const b of [2, 3, 4, 9, 10]) for (const d of [...blocks[b]!]) discover(d);
  while (queue.length > 0) discover(queue.shift()!);

  const declared = new Set<string>(["cuidText", "dateTimeValue", "strictObject"]);
  for (const block of blocks) {
    for (const d of block) {
      if (declared.has(d.name)) throw new Error(`declared twice: ${d.name}`);
      declared.add(d.name);
    }
  }
  for (const block of blocks) {
    for (const d of block) for (const dep of d.deps) if (!declared.has(dep)) throw new Error(`${d.name} refers to undeclared ${dep}`);
  }

  const lines: string[] = [
    "// Generated by generator.ts from model.ts. Do not edit: change the model and run `pnpm run generate`.",
    "// The cloud service's data model: record schemas and the argument schemas of its queries and writes.",
    "// Nothing in the running program imports this module.",
    'import { z } from "zod";',
    'import { cuidText, dateTimeValue, oneOrList, strictObject, type InputJsonValue, type JsonValue } from "./support";',
  ];
  blocks.forEach((block, i) => {
    lines.push("", blockMarker(i + 1));
    for (const d of block) {
      // The annotation lets bundlers drop any declaration nothing uses; it only applies to calls.
      const pure = d.code.startsWith("(") ? "" : "/*#__PURE__*/ ";
      lines.push(`export const ${d.name}${d.type ? `: ${d.type}` : ""} = ${pure}${d.code};`);
    }
  });
  return { source: `${lines.join("\n")}\n`, blocks: blocks.map((b) => b.map((d) => d.name)) };
}

export function generate(model: DataModel): string {
  return generateModule(model).source;
}
