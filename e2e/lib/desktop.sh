#!/usr/bin/env bash
# Runs a command on a desktop of its own: a virtual display (1920x1080), a private session bus
# and an unlocked keyring on it (its home in $QEB_KEYRING_HOME), so that runs side by side never
# share a display, an accessibility bus or a secret store.
#   desktop.sh <command> [args...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${QEB_E2E_DESKTOP_UP:-}" != 1 ]; then
  dir=$(mktemp -d)
  # The server picks a free display number itself and writes it once it accepts clients, so
  # desktops started at the same time (by this run or another) never race for one number.
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.log" &
  xvfb=$!
  trap 'kill "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; rm -rf "$dir"' EXIT
  for _ in $(seq 300); do
    grep -qx '[0-9]\+' "$dir/display" 2>/dev/null && break
    if ! kill -0 "$xvfb" 2>/dev/null; then
      cat "$dir/xvfb.log" >&2
      echo "desktop: the virtual display did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  grep -qx '[0-9]\+' "$dir/display" || { echo "desktop: the virtual display did not start within 30 s" >&2; exit 1; }
  export DISPLAY=":$(cat "$dir/display")"
  # Not exec: the trap above stops the display when the session ends.
  QEB_E2E_DESKTOP_UP=1 dbus-run-session -- "$0" "$@"
  exit $?
fi

# On the session bus now: the keyring comes up before anything asks it.
QEB_KEYRING_HOME=$(mktemp -d)
export QEB_KEYRING_HOME
"$here/../../scripts/keyring-up"
# The first store on a new keyring creates its collection, which can take seconds on a busy
# machine; done here once, so the first save of a test does not meet the delay. A store that
# meets a password prompt (the daemon not yet unlocked) never returns: it is cut off and tried again.
for _ in 1 2 3 4 5; do
  if echo warm | timeout 20 secret-tool store --label=qeb-e2e-warmup qeb-e2e warmup 2>/dev/null; then break; fi
  sleep 2
done
timeout 20 secret-tool clear qeb-e2e warmup 2>/dev/null || true
exec "$@"
