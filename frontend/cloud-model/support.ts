// Hand-written pieces that the generated module builds on. Kept out of the generated file so it
// holds nothing but the model's own declarations.
import { z } from "zod";

export type JsonValue = string | number | boolean | null | JsonValue[] | { [key: string]: JsonValue | undefined };

export type InputJsonValue =
  | string
  | number
  | boolean
  | { toJSON(): unknown }
  | (InputJsonValue | null)[]
  | { [key: string]: InputJsonValue | null };

/** The letter c (either case), then at least eight characters that are neither white space nor a hyphen. */
export const CUID_PATTERN = /^[cC][^\s-]{8,}$/;

export const cuidText = /*#__PURE__*/ z.string().regex(CUID_PATTERN, "Invalid CUID");

/**
 * A date value, an ISO 8601 text or a count of milliseconds since 1970, turned into an instant.
 * Other inputs are refused before the date construction: it would turn null into 1970-01-01 and
 * a boolean into a millisecond, silently accepting a missing value.
 */
export const dateTimeValue = /*#__PURE__*/ z.union([z.date(), z.string(), z.number()]).pipe(z.coerce.date());

/** One value of the given schema or a list of them. */
export function oneOrList<T extends z.ZodType>(schema: T) {
  return z.union([schema, z.array(schema)]);
}

/**
 * An object schema that refuses undeclared members. Typed as a plain schema on purpose: the
 * argument schemas are only ever parsed, and inferring the full type of every one of them
 * triples the type-check time.
 */
export const strictObject: (shape: Record<string, z.ZodType>) => z.ZodType = (shape) => z.strictObject(shape);
