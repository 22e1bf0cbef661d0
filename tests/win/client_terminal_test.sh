#!/usr/bin/env bash
# What a user sees of the client in a terminal under Wine: the stand-in host
# serving from a terminal of its own (a Unix terminal, so Wine gives it a
# console of its own there), the client in another, each a pseudo-terminal
# made by script(1). Every line the client writes reaches the screen, in
# order, the progress line rewriting itself; a name outside ASCII reads as
# typed, in UTF-8.
#   tests/win/client_terminal_test.sh WIN_BUILD   (inside a wine-run session)
set -euo pipefail
build=$1
host=$build/testing/tarnello-host.exe
plugin=$build/CM-Tarnello.prm
client=$build/client/tarnello-client.exe
for f in "$host" "$plugin" "$client"; do
  [ -f "$f" ] || { echo "terminal test: $f missing" >&2; exit 1; }
done
work=$(mktemp -d "$build/client-terminal.XXXXXX")
hostpty=
cleanup() {
  [ -n "$hostpty" ] && kill "$hostpty" 2>/dev/null || true
  [ -n "${KEEP_WORK:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
# Wine turns the terminal's UTF-8 into the program's code page and back.
export LC_ALL=C.UTF-8
failures=0
fail() {
  echo "terminal test: $1" >&2
  failures=$((failures + 1))
}

# Runs a command in a pseudo-terminal 200 columns wide; its bytes land in
# $1.raw and, without the terminal's escape sequences and carriage returns,
# in $1.screen; $1.code holds the exit code.
in_terminal() {
  local name=$1
  shift
  local line="stty cols 200 rows 50;"
  for word in "$@"; do line+=" $(printf '%q' "$word")"; done
  set +e
  script -q -e -c "$line" "$name.raw" </dev/null >/dev/null 2>&1
  echo $? >"$name.code"
  set -e
  sed -e '1d;$d' "$name.raw" | sed -e 's/\x1b\[[0-9;?]*[A-Za-z]//g' -e 's/\r//g' >"$name.screen"
}

expect_line() {  # FILE TEXT: a line of the screen holds TEXT
  grep -qF -- "$2" "$1.screen" || fail "$1: no line with: $2 (screen: $(cat "$1.screen"))"
}
expect_code() {
  [ "$(cat "$1.code")" = "$2" ] || fail "$1: exit code $(cat "$1.code"), expected $2 (screen: $(cat "$1.screen"))"
}

"$host" make-block b.block timeouton=1 timeout=30 >/dev/null 2>&1 || wine "$host" make-block b.block timeouton=1 timeout=30 >/dev/null
script -f -q -e -c "stty cols 200 rows 50; exec wine $(printf '%q' "$host") compile $(printf '%q' "$plugin") --block b.block \
  --output 'C:\\Exports\\Été Term.avi' --last 49 --frame-delay 20" host.raw </dev/null >/dev/null 2>&1 &
hostpty=$!

# The first pull waits for the channel, then shows its progress and totals.
in_terminal pull1 wine "$client" pull "Été term.avi0" --stream one.nut
expect_code pull1 0
expect_line pull1 "pull: 50 frames of 720x576 at 25/1"
expect_line pull1 "pull: done, 50 frames and 96000 samples"
grep -qF $'\rpull: frame ' pull1.raw || fail "pull1: the progress line does not rewrite itself"

# A second pull stops at the passed audio: its verdict reaches the screen.
in_terminal pull2 wine "$client" pull "Été term.avi0" --stream two.nut
expect_code pull2 7
expect_line pull2 "tarnello-client: frame 0's audio came back as the silence the plug-in gives"

# A typo: the served name, in UTF-8 as the status window shows it.
in_terminal miss wine "$client" info "été term.avi" --connect-timeout 0
expect_code miss 2
expect_line miss "tarnello-client: no channel \"été term.avi\" (waited 0 ms); did you mean \"Été term.avi0\"?"

# An encoder that cannot be started: said on the screen, not lost.
in_terminal encoder wine "$client" pull "Été term.avi0" --stream - -- no-such-encoder.exe -i -
expect_line encoder "tarnello-client: "
expect_line encoder "no-such-encoder.exe"

[ "$failures" -eq 0 ] || exit 1
echo "terminal test: every line reached the screen"
