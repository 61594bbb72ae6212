// Files the page hands over (an <a download> of a blob it made): the desktop's Save dialog asks
// where, with the page's name suggested, and the file holds exactly the blob's bytes; cancelling
// saves nothing. The dialog is native, so it is read and answered through the accessibility bus
// (AT-SPI over run.sh's private session bus), as in picker.test.js.
// e2e-alone: answers the first Save dialog on the accessibility bus, whichever program shows it.
import assert from "node:assert/strict";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.js";
import { ATSPI_PRELUDE, runDialogProbe } from "../lib/atspi.js";

// argv: timeout, action ("inspect" | "cancel" | "save"), [path to save to].
// Prints {"title", "name"} (the name field's text) as JSON, then does the action.
const DIALOG_PROBE = ATSPI_PRELUDE + String.raw`
def showing(node):
    try:
        return node.get_state_set().contains(Atspi.StateType.SHOWING)
    except Exception:
        return False


def find_dialog():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        for j in range(app.get_child_count()):
            top = app.get_child_at_index(j)
            if top is not None and role(top) == "file chooser" and showing(top):
                return top
    return None


def text_of(node):
    return Atspi.Text.get_text(node, 0, Atspi.Text.get_character_count(node))


def main():
    timeout, action = float(sys.argv[1]), sys.argv[2]
    deadline = time.time() + timeout
    dialog = None
    while dialog is None and time.time() < deadline:
        dialog = find_dialog()
        if dialog is None:
            time.sleep(0.2)
    if dialog is None:
        print("no save dialog appeared", file=sys.stderr)
        return 1
    entry = None
    buttons = {}
    for node in walk(dialog):
        r = role(node)
        if r == "text" and entry is None and showing(node):
            entry = node
        elif r == "push button":
            buttons[node.get_name()] = node
    print(json.dumps({"title": dialog.get_name(), "name": text_of(entry) if entry else None}), flush=True)
    if action == "inspect":
        return 0
    if action == "save":
        if entry is None:
            print("no name field", file=sys.stderr)
            return 1
        # The name field takes a full path, as a user may type one.
        Atspi.EditableText.set_text_contents(entry, sys.argv[3])
        time.sleep(0.3)
    button = buttons.get("Save" if action == "save" else "Cancel")
    if button is None:
        print(f"no button for {action}; buttons: {sorted(buttons)}", file=sys.stderr)
        return 1
    Atspi.Action.do_action(button, 0)
    return 0


sys.exit(main())
`;

function probeSaveDialog(action, target) {
  const timeoutSec = 20;
  const args = [String(timeoutSec), action, ...(target ? [target] : [])];
  return runDialogProbe(DIALOG_PROBE, args, timeoutSec, `dialog probe (${action})`);
}

// Every byte value, then text that is not ASCII: a download that mangles bytes shows here.
const PAYLOAD = Buffer.concat([Buffer.from(Array.from({ length: 256 }, (_, i) => i)), Buffer.from("\nGrüße, § 12 — Zeuge\n")]);

function clickDownloadLink(browser, bytes) {
  // Returns the page's address (the route has settled: see before()).
  return browser.execute((data) => {
    const blob = new Blob([new Uint8Array(data)], { type: "text/plain" });
    const a = document.createElement("a");
    a.href = URL.createObjectURL(blob);
    a.download = "notes.txt";
    document.body.appendChild(a);
    a.click();
    a.remove();
    return location.href;
  }, Array.from(bytes));
}

async function waitFor(check, ms, message) {
  const deadline = Date.now() + ms;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(message());
    await new Promise((r) => setTimeout(r, 100));
  }
}

describe("page downloads", () => {
  let app;
  let dir;
  before(async () => {
    app = await startApp();
    // Past the start screen and the redirect to the first route, so the address no longer moves.
    await app.browser.waitUntil(() => app.browser.execute(() => document.querySelector("[data-page]") !== null), {
      timeout: 10_000,
      timeoutMsg: "the first page did not show",
    });
    dir = fs.mkdtempSync(path.join(os.tmpdir(), "qeb-e2e-download-"));
  });
  after(async () => {
    await app?.close();
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  it("saves the blob where the user chooses, byte for byte, while the window stays live", async () => {
    const pageBefore = await clickDownloadLink(app.browser, PAYLOAD);
    const seen = await probeSaveDialog("inspect");
    assert.deepEqual(seen, { title: "Save File", name: "notes.txt" });
    // The dialog does not hold up the window: the page still answers, and is still itself.
    assert.equal(await app.browser.execute(() => location.href), pageBefore);
    assert.deepEqual(await app.invoke("plugin:window|title", {}), { ok: true, value: "QEB-II" });

    const target = path.join(dir, "chosen notes.txt");
    await probeSaveDialog("save", target);
    await waitFor(
      () => fs.existsSync(target) && fs.readFileSync(target).equals(PAYLOAD),
      15_000,
      () => `the download did not arrive intact at ${target}; folder holds ${JSON.stringify(fs.readdirSync(dir))}; output:\n${app.output()}`,
    );
  });

  it("saves nothing when the dialog is cancelled, and the page runs on", async () => {
    const before = fs.readdirSync(dir);
    const pageBefore = await clickDownloadLink(app.browser, Buffer.from("not wanted"));
    assert.equal((await probeSaveDialog("cancel")).name, "notes.txt");
    // Give a wrongly kept download time to land somewhere visible.
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(fs.readdirSync(dir), before);
    assert.deepEqual(fs.readdirSync(app.home).filter((n) => n.includes("notes")), []);
    assert.equal(await app.browser.execute(() => location.href), pageBefore);
  });
});
