// Steps the proofreader tests share: open a transcript's page, read its stored row and wait for
// the page's words and its "Saved" status.
import { sql } from "../../bench/proofreader/hearing.mjs";

export async function openTranscript(app, id) {
  await app.browser.url(await app.browser.execute((p) => new URL(p, location.href).href, `/transcripts/${id}`));
  await app.browser.waitUntil(
    () => app.browser.execute(() => document.querySelector("[data-app-proofreader-control-bar]") !== null),
    { timeout: 20_000, timeoutMsg: "the proofreader did not open" },
  );
}

export const row = (db, id = "t1") => JSON.parse(sql(db, `SELECT * FROM simple_transcripts WHERE id='${id}'`))[0];
export const storedWords = (db, id = "t1") => JSON.parse(row(db, id).raw_json);

export async function waitForSaved(app) {
  await app.browser.waitUntil(
    () => app.browser.execute(() => /^Saved /.test(document.querySelector('[data-testid="save-status"]')?.textContent ?? "")),
    { timeout: 15_000, timeoutMsg: "the page never said Saved" },
  );
}

export async function waitForWords(app) {
  await app.browser.waitUntil(
    () =>
      app.browser.execute(
        () => document.querySelectorAll('[data-proofreader-plain-transcript][data-proofreader-block-index="0"] .lex-segment-ce [data-lexical-text]').length > 3,
      ),
    { timeout: 20_000, timeoutMsg: "no editable words on the page" },
  );
}

/** Opens a transcript on its first visit: the channel-naming question is left for later, as a
 *  reviewer may, and the page's words are waited for. */
export async function openPastChannelGate(app, id) {
  await openTranscript(app, id);
  const skip = await app.browser.$("button=Skip for now");
  await skip.waitForExist({ timeout: 15_000 });
  await skip.click();
  await waitForWords(app);
}

const SHIFT = "\uE008";

/** Shift+click at a point of the window (a word's time range becomes the selection). */
export async function shiftClickAt(browser, { x, y }) {
  await browser.performActions([
    { type: "key", id: "kb", actions: [{ type: "keyDown", value: SHIFT }, { type: "pause" }, { type: "pause" }, { type: "pause" }, { type: "keyUp", value: SHIFT }] },
    {
      type: "pointer",
      id: "mouse",
      parameters: { pointerType: "mouse" },
      actions: [{ type: "pointerMove", origin: "viewport", x, y }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }, { type: "pause" }, { type: "pause" }],
    },
  ]);
  await browser.releaseActions();
}
