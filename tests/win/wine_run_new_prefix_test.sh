#!/usr/bin/env bash
# scripts/wine-run with a BUILD_ROOT that has no Wine prefix yet, as in a
# second terminal where BUILD_ROOT was forgotten: it makes the prefix and says
# so on stderr in one line that names the prefix's path; run again in the
# same prefix, it says nothing of the kind. Each run's command still runs.
# The client's list in that prefix, where nothing is served, says so.
#   tests/win/wine_run_new_prefix_test.sh WIN_BUILD
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
build=$1
work=$(mktemp -d "$build/wine-run new prefix.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "wine-run new prefix test: $*" >&2; exit 1; }

root="$work/other build root"
prefix=$root/win/wineprefix
run() { BUILD_ROOT=$root "$top/scripts/wine-run" bash -c 'echo "ran in $WINEPREFIX"' >"$work/out" 2>"$work/err"; }

run || fail "the first run failed: $(cat "$work/err")"
[ "$(cat "$work/out")" = "ran in $prefix" ] || fail "the first run's command said: $(cat "$work/out")"
[ -f "$prefix/.tarnello-ready" ] || fail "no prefix made in $prefix"
said=$(grep -c "new Wine prefix" "$work/err" || true)
[ "$said" = 1 ] || fail "the first run said $said lines of a new prefix, not 1: $(cat "$work/err")"
line=$(grep "new Wine prefix" "$work/err")
case $line in
  "wine-run: "*"$prefix"*BUILD_ROOT*) ;;
  *) fail "the new prefix's line does not name the program, the prefix and BUILD_ROOT: $line" ;;
esac

run || fail "the second run failed: $(cat "$work/err")"
[ "$(cat "$work/out")" = "ran in $prefix" ] || fail "the second run's command said: $(cat "$work/out")"
! grep -q "new Wine prefix" "$work/err" || fail "the second run in the same prefix said: $(cat "$work/err")"
# Nothing is served in a prefix of its own: list says so, with exit 0.
BUILD_ROOT=$root "$top/scripts/wine-run" wine "$build/client/tarnello-client.exe" list >"$work/list" 2>"$work/err" ||
  fail "list in an empty prefix exited $?: $(cat "$work/err")"
[ "$(cat "$work/list")" = "no export is being served now" ] || fail "list in an empty prefix said: $(cat "$work/list")"
echo "wine-run new prefix test: a new prefix is announced once, with its path: $line"
