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
