// Native dialogs are outside the web page, so WebDriver cannot see them. Tests read and answer
// them through the desktop's accessibility bus (AT-SPI over run.sh's private session bus), the
// way assistive technology sees them: a small Python probe, run with the system's gi bindings.
import { execFile } from "node:child_process";

// Imports and tree helpers every probe starts with.
export const ATSPI_PRELUDE = String.raw`
import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi


def walk(node):
    yield node
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            continue
        if child is not None:
            yield from walk(child)


def role(node):
    try:
        return node.get_role_name()
    except Exception:
        return ""


`;

// For probes that answer a file chooser: find_dialog() returns the first one on the desktop,
// wait_for_dialog(seconds) polls for it and returns None when none appeared in time.
export const FILE_CHOOSER_HELPERS = String.raw`
def find_dialog():
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        for j in range(app.get_child_count()):
            top = app.get_child_at_index(j)
            if top is not None and role(top) == "file chooser":
                return top
    return None


def wait_for_dialog(seconds):
    deadline = time.time() + seconds
    dialog = None
    while dialog is None and time.time() < deadline:
        dialog = find_dialog()
        if dialog is None:
            time.sleep(0.2)
    return dialog


`;

// Runs a probe script (ATSPI_PRELUDE + its own code) with the given arguments; resolves with
// the JSON it prints.
export function runDialogProbe(script, args, timeoutSec, label = "dialog probe") {
  return new Promise((resolve, reject) => {
    execFile("/usr/bin/python3", ["-c", script, ...args], { timeout: (timeoutSec + 10) * 1000 }, (err, stdout, stderr) => {
      if (err) reject(new Error(`${label} failed: ${stderr || err.message}`));
      else resolve(JSON.parse(stdout));
    });
  });
}
