#!/usr/bin/env bash
# The wait command in a real terminal: its two lines about N seconds apart,
# keys of its first seconds dropped and those of its last second kept, and
# Ctrl+C ending the wait but not the program.
# Usage: wait_test.sh PATH_TO_CORVATEL
source "$(dirname "$0")/lib.sh"

TERMINAL_COLUMNS=100 TERMINAL_ROWS=30 start_corvatel
fail() { echo "FAIL: $*"; echo "--- screen ---"; screen; exit 1; }
# Waits up to $2 seconds for the screen to match the extended regex $1.
await() { wait_for "$1" "${2:-10}" || fail "no '$1' on the screen"; }
now() { date +%s.%N; }

await '^>' 10

# /wait 4: "lost" typed in the first second is dropped, "/echo" typed in the
# last second is kept for the editor.
keys -l '/wait 4'; keys Enter
await 'Waiting for 4 seconds\.\.\.'
started=$(now)
sleep 0.5; keys -l 'lost'
sleep 3.0; keys -l '/echo'
await 'The time-out interval elapsed' 8
ended=$(now)
awk -v a="$started" -v b="$ended" 'BEGIN { d = b - a; exit !(d > 3.5 && d < 5.5) }' ||
  fail "the wait took $(awk -v a="$started" -v b="$ended" 'BEGIN { print b - a }') s"
keys Enter
await '^Echo off' 5
screen | grep -q 'lost' && fail "keys of the first seconds were kept"

# Ctrl+C ends a long wait early and the program goes on.
keys -l '/wait 30'; keys Enter
await 'Waiting for 30 seconds\.\.\.'
sleep 1.2
keys C-c
await 'The time-out interval elapsed' 3
program_ended && fail "Ctrl+C during the wait ended the program"
keys -l '/echo on'; keys Enter
await '^Echo on' 5

# Ctrl+C at the prompt ends the program with exit code 0.
keys C-c
wait_for_exit || fail "Ctrl+C at the prompt did not end the program"
expect_eq "$(cat "$WORK/exit.code")" 0 "Ctrl+C at the prompt ends the program normally"
echo PASS
