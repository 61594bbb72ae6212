// The import screens' "Open" picker in the real program: the desktop's multi-file dialog with
// the import filters in their order, and a cancel that answers an empty list.
//
// The dialog is native, outside the web page, so WebDriver cannot see it. It is read and
// cancelled through the desktop's accessibility bus (AT-SPI, reached over the private session
// bus of run.sh), the way assistive technology sees it.
// e2e-alone: answers the first file dialog on the accessibility bus, whichever program shows it.
import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { startApp } from "../lib/app.js";
import { ATSPI_PRELUDE, FILE_CHOOSER_HELPERS, runDialogProbe } from "../lib/atspi.js";

// Waits for an open-file dialog, prints {"title", "filters"} as JSON, then presses Cancel.
const DIALOG_PROBE = ATSPI_PRELUDE + FILE_CHOOSER_HELPERS + String.raw`
def main():
    dialog = wait_for_dialog(float(sys.argv[1]))
    if dialog is None:
        print("no open-file dialog appeared", file=sys.stderr)
        return 1
    filters = []
    cancel = None
    for node in walk(dialog):
        r = role(node)
        if r == "combo box" and not filters:
            filters = [n.get_name() for n in walk(node) if role(n) == "menu item"]
        elif r == "push button" and node.get_name() == "Cancel":
            cancel = node
    print(json.dumps({"title": dialog.get_name(), "filters": filters}), flush=True)
    if cancel is None:
        print("no Cancel button", file=sys.stderr)
        return 1
    Atspi.Action.do_action(cancel, 0)
    return 0


sys.exit(main())
`;

function probeOpenDialog(timeoutSec) {
  return runDialogProbe(DIALOG_PROBE, [String(timeoutSec)], timeoutSec);
}

describe("file picker", () => {
  let app;
  before(async () => {
    app = await startApp();
  });
  after(async () => {
    await app?.close();
  });

  it("offers the import filters and answers [] when cancelled", async () => {
    // The command stays pending while the dialog is open, so its reply is collected in the page.
    await app.browser.execute(() => {
      window.__pickerReply = undefined;
      window.__QEB__.invoke("select_files", {}).then(
        (value) => (window.__pickerReply = { ok: true, value }),
        (reason) => (window.__pickerReply = { ok: false, reason }),
      );
    });
    let dialog;
    try {
      dialog = await probeOpenDialog(20);
    } catch (e) {
      const reply = await app.browser.execute(() => window.__pickerReply);
      throw new Error(`${e.message}; select_files answered ${JSON.stringify(reply)}`);
    }
    assert.deepEqual(dialog.filters, ["Audio Files", "QEB Packages", "Subtitle Files", "Audio + Subtitles", "Document Files"]);
    await app.browser.waitUntil(() => app.browser.execute(() => window.__pickerReply !== undefined), {
      timeout: 10_000,
      timeoutMsg: "select_files did not answer after the dialog was cancelled",
    });
    assert.deepEqual(await app.browser.execute(() => window.__pickerReply), { ok: true, value: [] });
  });
});
