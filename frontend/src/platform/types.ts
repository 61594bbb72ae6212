/** How one call's arguments travel. */
export interface InvokeOptions {
  /** The key of a string argument that is itself JSON text (a word list from JSON.stringify): a
   *  large one is sent as a JSON value instead of being escaped into a string. */
  jsonText?: string;
}

/** One native command call: snake_case name, one camelCase argument object (or none). Rejects
 *  with the command's error text, a plain string. */
export type Invoke = (command: string, args?: Record<string, unknown>, options?: InvokeOptions) => Promise<unknown>;

/** What a subscription callback receives: the event's data under `payload`. */
export interface NativeEvent<T = unknown> {
  event: string;
  payload: T;
}

/** Subscribes to a named native event; resolves to the function that ends the subscription. */
export type Listen = <T = unknown>(
  event: string,
  handler: (event: NativeEvent<T>) => void,
) => Promise<() => void>;

/** Everything the page takes from the desktop shell. */
export interface NativeApi {
  invoke: Invoke;
  listen: Listen;
  /** The local file server's per-launch token ("" outside the desktop shell). */
  fileServerToken: string;
  /** The local file server's origin ("http://127.0.0.1:17620"). */
  fileServerOrigin: string;
  /** True when the command bridge is present, i.e. the page runs inside the desktop shell. */
  available: boolean;
}
