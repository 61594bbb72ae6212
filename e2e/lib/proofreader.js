// Steps the proofreader tests share: open a transcript's page (or a stored hearing with the fake
// AI service behind it), read its stored row and wait for the page's words and its "Saved" status.
import path from "node:path";
import { makeAudio, makeProjectRoot, makeWords, sql } from "../../bench/proofreader/hearing.mjs";
import { QEB_INVOKE, must, startAppIn } from "./fixtures.js";
import { startFakeAi } from "./services.js";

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

/** A generated 4-channel hearing of `seconds` stored in `root`; `prepare(db)` changes its row
 *  before the program starts on it with the fake AI service and a token; opened past the
 *  channel-naming question. The caller closes `app` and stops `ai`. */
export async function openHearingWithFakeAi(root, { seconds, wordCount, scope, prepare = () => {}, env = {} }) {
  const audio = makeAudio(path.join(root, "audio"), seconds);
  const db = makeProjectRoot(root, { seconds, words: makeWords(wordCount, seconds), audio, invokeBin: QEB_INVOKE });
  prepare(db);
  const ai = await startFakeAi(["--polls", "1"]);
  let app;
  try {
    app = await startAppIn(root, { env: { QEB_AI_BASE_URL: ai.baseUrl, QEB_SECRET_SCOPE: `${scope}-${process.pid}`, ...env } });
    const settings = await must(app, "get_user_settings", {});
    await must(app, "update_user_settings", { settings: { ...settings, replicateToken: "r8_e2e_fake_token" } });
    await openPastChannelGate(app, "t1");
  } catch (e) {
    await app?.close();
    await ai.stop();
    throw e;
  }
  return { db, ai, app };
}
