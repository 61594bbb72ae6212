// What the proofreader's exports write is read by other programs: the Word document by
// LibreOffice, the package by the program itself as a new transcript.
// e2e-alone: answers the first file dialog on the accessibility bus, whichever program shows it.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { makeAudio, makeProjectRoot, makeWords } from "../../bench/proofreader/hearing.mjs";
import { execFileSync } from "node:child_process";
import { savePageShot } from "../lib/app.js";
import { QEB_INVOKE, startAppIn } from "../lib/fixtures.js";
import { storedWords } from "../lib/proofreader.js";
import { ATSPI_PRELUDE, FILE_CHOOSER_HELPERS, runDialogProbe } from "../lib/atspi.js";

// Answers the native Save dialog: types the path into its name field and presses Save.
const SAVE_PROBE = ATSPI_PRELUDE + FILE_CHOOSER_HELPERS + String.raw`
dialog = wait_for_dialog(float(sys.argv[1]))
if dialog is None:
    print("no save dialog", file=sys.stderr)
    sys.exit(1)
entry = next((n for n in walk(dialog) if role(n) == "text"), None)
Atspi.EditableText.set_text_contents(entry, sys.argv[2])
time.sleep(0.3)
button = next(n for n in walk(dialog) if role(n) == "push button" and n.get_name() == "Save")
Atspi.Action.do_action(button, 0)
print(json.dumps({"saved": sys.argv[2]}))
`;

/** Runs a command that shows the Save dialog and answers it with `target`. */
async function invokeWithSaveDialog(app, name, args, target) {
  const probe = runDialogProbe(SAVE_PROBE, ["20", target], 20, `save dialog for ${name}`);
  const result = await app.invoke(name, args);
  await probe;
  return result;
}

describe("proofreader exports read by other programs", () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-export-"));
  const out = path.join(root, "out");
  let db;
  let app;
  before(async () => {
    fs.mkdirSync(out);
    const audio = makeAudio(path.join(root, "audio"), 20);
    db = makeProjectRoot(root, { seconds: 20, words: makeWords(60, 20), audio, invokeBin: QEB_INVOKE });
    app = await startAppIn(root);
  });
  after(async () => {
    await app?.close();
    fs.rmSync(root, { recursive: true, force: true });
  });

  it("the Word document opens in LibreOffice with the speaker text", async () => {
    const content = "Judge: the witness said that\nCounsel: objection sustained your honour";
    const target = path.join(out, "hearing.docx");
    const result = await invokeWithSaveDialog(app, "save_docx_file_with_dialog", { content, defaultFileName: "hearing.docx" }, target);
    assert.equal(result.ok, true, JSON.stringify(result));
    execFileSync("libreoffice", ["--headless", "--convert-to", "pdf", "--outdir", out, target], { stdio: "ignore", timeout: 90_000, env: { ...process.env, HOME: root } });
    const text = execFileSync("pdftotext", [path.join(out, "hearing.pdf"), "-"]).toString();
    assert.match(text, /Judge: the witness said that/);
    assert.match(text, /Counsel: objection sustained your honour/);
  });

  it("the .qeb package opens as a new transcript with identical words", async () => {
    const target = path.join(out, "hearing.qeb");
    const saved = await invokeWithSaveDialog(app, "export_transcript_to_qeb_package", { transcriptId: "t1" }, target);
    assert.equal(saved.ok, true, JSON.stringify(saved));
    const opened = await app.invoke("open_transcript_from_qeb_package", { qebPath: target });
    assert.equal(opened.ok, true, JSON.stringify(opened));
    assert.notEqual(opened.value, "t1");
    assert.deepEqual(storedWords(db, opened.value), storedWords(db, "t1"));
  });
});

