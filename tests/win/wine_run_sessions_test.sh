#!/usr/bin/env bash
# Two scripts/wine-run sessions of one prefix, as a user has them in two
# terminals: a Wine process of the first (an encoder reading its input) runs
# on while a second session starts a program and ends; the first's process
# lives on, reads the rest of its input and finishes with its exit code.
#   tests/win/wine_run_sessions_test.sh WIN_BUILD   (BUILD_ROOT: WIN_BUILD/..)
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
encoder=$build/testing/programs/fake-encoder.exe
[ -f "$encoder" ] || { echo "wine-run test: $encoder missing" >&2; exit 1; }
source "$top/scripts/wine-env"
work=$(mktemp -d "$build/wine-run-sessions.XXXXXX")
first=
cleanup() {
  [ -n "$first" ] && kill "$first" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# This test holds the prefix's session lock too, as a wine-run does: however
# the test run itself was started, neither session below is the last to end,
# so neither stops the Wine server other tests use.
mkdir -p "$WINEPREFIX"
exec 5>>"$WINEPREFIX/.wine-run.turn" 6>>"$WINEPREFIX/.wine-run.lock"
flock 5
flock -s 6
flock -u 5

mkfifo "$work/input"
(cd "$work" && exec "$top/scripts/wine-run" wine "$encoder" copied.bin 7 <input >first.log 2>&1 5>&- 6>&-) &
first=$!
exec 7>"$work/input"
for _ in $(seq 1200); do
  [ -e "$work/copied.bin" ] && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
[ -e "$work/copied.bin" ] || { echo "wine-run test: the first session's encoder never started" >&2; cat "$work/first.log" >&2; exit 1; }
echo "before the second session" >&7

second=$("$top/scripts/wine-run" wine cmd /c echo second session 2>&1 5>&- 6>&- 7>&-) ||
  { echo "wine-run test: the second session failed: $second" >&2; exit 1; }
case $second in *"second session"*) ;; *) echo "wine-run test: the second session said: $second" >&2; exit 1 ;; esac
kill -0 "$first" 2>/dev/null || { echo "wine-run test: the first session ended with the second" >&2; exit 1; }

echo "after the second session" >&7
exec 7>&-
status=0
wait "$first" || status=$?
first=
[ "$status" = 7 ] || { echo "wine-run test: the first session exited $status, not 7 (the encoder's code)" >&2; cat "$work/first.log" >&2; exit 1; }
expected=$'before the second session\nafter the second session'
[ "$(cat "$work/copied.bin")" = "$expected" ] ||
  { echo "wine-run test: the encoder copied: $(cat "$work/copied.bin")" >&2; exit 1; }
echo "wine-run test: the first session's encoder outlived the second session and copied all of its input"
