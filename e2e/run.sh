#!/usr/bin/env bash
# End-to-end tests of the real program: WebKitWebDriver drives it under a virtual display and a
# private session bus. The program is taken from $QEB_BIN (default ../build/src/app/qeb-ii).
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
# The private session bus gets an unlocked keyring, so tokens saved by the program land in a real
# secret store. Pass test files as arguments to run only those.
if [ $# -eq 0 ]; then set -- tests/; fi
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
  exec node --test --test-concurrency=1 --test-timeout=120000 "$@"
' qeb-e2e "$@"
