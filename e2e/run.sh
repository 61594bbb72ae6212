#!/usr/bin/env bash
# End-to-end tests of the real program: WebKitWebDriver drives it on a desktop of the run's own
# (lib/desktop.sh: a virtual display, a private session bus, an unlocked keyring). The program is
# taken from $QEB_BIN (default ../build/src/app/qeb-ii).
#
# Test files run side by side on one desktop (each start has its own driver port, file-server
# port, HOME and keyring scope), QEB_E2E_JOBS at a time (default 2; 1 on a machine with fewer
# than four cores). A file whose header has a line "// e2e-alone: <why>" touches something the
# whole desktop shares (the keyring daemon, the first file dialog on the accessibility bus): such
# files run one at a time on a second desktop, meanwhile (afterwards with fewer than four cores).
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
CORES=$(nproc)
if [ "$CORES" -ge 4 ]; then export QEB_E2E_JOBS=${QEB_E2E_JOBS:-2}; else export QEB_E2E_JOBS=${QEB_E2E_JOBS:-1}; fi
if [ $# -eq 0 ]; then set -- tests/*.test.js; fi

shared=() alone=()
for f in "$@"; do
  if grep -q "^// e2e-alone:" "$f"; then alone+=("$f"); else shared+=("$f"); fi
done

work=$(mktemp -d)
alone_pid=""
trap '[ -z "$alone_pid" ] || kill -- -"$alone_pid" 2>/dev/null || true; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

group() {  # <title> <concurrency> <own displays: 0|1> <files...>: prints the files' results
  local title=$1 jobs=$2 own=$3
  shift 3
  echo "# qeb-e2e: $title: $# file(s), $jobs at a time"
  QEB_E2E_OWN_DISPLAY=$own lib/desktop.sh node --test --test-concurrency="$jobs" --test-timeout=120000 "$@"
}

alone_status=0
if [ ${#alone[@]} -gt 0 ] && [ "$CORES" -ge 4 ]; then
  # Its output is shown after the other files', not woven into it.
  setsid bash -c "$(declare -f group); group \"\$@\"" group "files that run alone" 1 0 "${alone[@]}" >"$work/alone.log" 2>&1 &
  alone_pid=$!
fi
shared_status=0
if [ ${#shared[@]} -gt 0 ]; then
  # Side by side, each file's programs get a display of the file's own (lib/app.js); the files
  # that run alone answer native dialogs with keys sent to the desktop's display, so stay on it.
  group "most files" "$QEB_E2E_JOBS" 1 "${shared[@]}" | tee "$work/shared.log" || shared_status=1
fi
if [ -n "$alone_pid" ]; then
  wait "$alone_pid" || alone_status=1
  alone_pid=""
  cat "$work/alone.log"
elif [ ${#alone[@]} -gt 0 ]; then
  group "files that run alone" 1 0 "${alone[@]}" | tee "$work/alone.log" || alone_status=1
fi

# One closing line over both groups (each group above ends with its own counts).
sum() { cat "$work"/*.log | sed -nE "s/^(# |ℹ )$1 ([0-9]+)$/\2/p" | awk '{ s += $1 } END { print s + 0 }'; }
echo "# qeb-e2e: all files: tests $(sum tests), pass $(sum pass), fail $(sum fail), cancelled $(sum cancelled), skipped $(sum skipped), todo $(sum todo)"
[ "$shared_status" = 0 ] && [ "$alone_status" = 0 ]
