#!/usr/bin/env bash
# End-to-end tests of the real program: WebKitWebDriver drives it under a virtual display and a
# private session bus. The program is taken from $QEB_BIN (default ../build/src/app/qeb-ii).
#
# Test files can run side by side (each start has its own driver port, file-server port, HOME and
# keyring scope), QEB_E2E_JOBS at a time (default 1). A file whose
# header has a line "// e2e-alone: <why>" touches something the whole desktop shares (the keyring
# daemon, the first file dialog on the accessibility bus): such files run afterwards, one at a time.
# Pass test files as arguments to run only those.
set -euo pipefail
cd "$(dirname "$0")"
QEB_BIN=${QEB_BIN:-../build/src/app/qeb-ii}
QEB_BIN=$(realpath -m "$QEB_BIN")
if [ ! -x "$QEB_BIN" ]; then
  echo "qeb-e2e: no program at $QEB_BIN (build it first, or set QEB_BIN)" >&2
  exit 1
fi
export QEB_BIN
# Audio plays into GStreamer's fallback sink, never a sound card the machine may have.
export GST_PLUGIN_FEATURE_RANK=${GST_PLUGIN_FEATURE_RANK:-pulsesink:NONE,alsasink:NONE,pipewiresink:NONE}
# One at a time unless asked: side by side (2 or 3), some timing-bound checks (a context menu, a
# window's minimum size, a preview's stop) still fail now and then on a loaded machine.
export QEB_E2E_JOBS=${QEB_E2E_JOBS:-1}
if [ $# -eq 0 ]; then set -- tests/*.test.js; fi

# The private session bus gets an unlocked keyring, so tokens saved by the program land in a real
# secret store.
exec xvfb-run -a -s "-screen 0 1920x1080x24" dbus-run-session -- bash -c '
  set -euo pipefail
  export QEB_KEYRING_HOME=$(mktemp -d)
  ../scripts/keyring-up
  # The first store on a new keyring creates its collection, which can take seconds on a busy
  # machine; done here once, so the first save of a test does not meet the delay. A store that
  # meets a password prompt (the daemon not yet unlocked) never returns: it is cut off and tried again.
  for _ in 1 2 3 4 5; do
    if echo warm | timeout 20 secret-tool store --label=qeb-e2e-warmup qeb-e2e warmup 2>/dev/null; then break; fi
    sleep 2
  done
  timeout 20 secret-tool clear qeb-e2e warmup 2>/dev/null || true

  shared=() alone=()
  for f in "$@"; do
    if grep -q "^// e2e-alone:" "$f"; then alone+=("$f"); else shared+=("$f"); fi
  done
  log=$(mktemp)
  status=0
  phase() {  # <title> <concurrency> <files...>
    local title=$1 jobs=$2
    shift 2
    [ $# -gt 0 ] || return 0
    echo "# qeb-e2e: $title: $# file(s), $jobs at a time"
    node --test --test-concurrency="$jobs" --test-timeout=120000 "$@" | tee -a "$log" || status=1
  }
  phase "most files" "$QEB_E2E_JOBS" ${shared[@]+"${shared[@]}"}
  phase "files that run alone" 1 ${alone[@]+"${alone[@]}"}
  # One closing line over both runs (each run above ends with its own counts).
  sum() { sed -nE "s/^(# |ℹ )$1 ([0-9]+)$/\2/p" "$log" | awk "{ s += \$1 } END { print s + 0 }"; }
  echo "# qeb-e2e: all files: tests $(sum tests), pass $(sum pass), fail $(sum fail), cancelled $(sum cancelled), skipped $(sum skipped), todo $(sum todo)"
  rm -f "$log"
  exit "$status"
' qeb-e2e "$@"
