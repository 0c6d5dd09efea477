#!/usr/bin/env bash
# The beep between two programs on a small LAN of their own: Bob runs in a
# real terminal, whose bell rings when Ann beeps him (the terminal receives
# BEL) while his half-typed line stays; Ann, whose input and output are
# pipes, prints Bob's confirmation.
# Usage: beep_test.sh PATH_TO_CORVATEL
source "$(dirname "$0")/lib.sh"

# Named network namespaces need real root; CI must not pass without this test.
require_netns beep

NS_ANN="cvterm-$$-ann"
NS_BOB="cvterm-$$-bob"
ANN_PID=""

# Ann ends on /exit; what still runs after 10 seconds is killed by its pid.
# Then Bob's terminal, then the namespaces.
finish() {
  end_fed_program "$ANN_PID"
  cleanup
  ip netns delete "$NS_ANN" 2>/dev/null || true
  ip netns delete "$NS_BOB" 2>/dev/null || true
}
trap finish EXIT

fail() { echo "FAIL: $*"; echo "--- Ann ---"; cat "$WORK/ann.out"; echo "--- Bob ---"; screen; exit 1; }

# Two hosts joined by one cable: eth0 in each namespace.
two_host_lan "$NS_ANN" "$NS_BOB" 201

write_profile Ann "$WORK/Ann.xml"
write_profile Bob "$WORK/Bob.xml"

# Ann reads her commands from a pipe the test keeps open.
mkfifo "$WORK/ann.in"
exec 3<>"$WORK/ann.in"
(cd "$WORK" && exec ip netns exec "$NS_ANN" "$CORVATEL" /u Ann.xml <"$WORK/ann.in" >"$WORK/ann.out" 2>&1) &
ANN_PID=$!
ann() { echo "$1" >&3; }
# Waits up to $2 seconds (10) for a line of Ann's output matching $1.
ann_shows() {
  for _ in $(seq $((${2:-10} * 10))); do
    grep -qE -- "$1" "$WORK/ann.out" && return 0
    sleep 0.1
  done
  fail "Ann did not print '$1'"
}

CORVATEL_NETNS="$NS_BOB" start_corvatel /u Bob.xml
# Everything the terminal receives from Bob's program from now on.
tmux_ pipe-pane -o "cat >>'$WORK/bob.raw'"
await() { wait_for "$1" "${2:-10}" || fail "no '$1' on Bob's screen"; }
bells() { tr -cd '\a' <"$WORK/bob.raw" | wc -c; }

await '^>$'
ann_shows 'Default network interface'
ann "/join"
ann_shows '^\[[0-9]{2}:[0-9]{2}\] Ann has joined to #Main channel$'
keys -l '/join'; keys Enter
ann_shows '^\[[0-9]{2}:[0-9]{2}\] Bob has joined to #Main channel$'
await 'Bob has joined to #Main channel'
sleep 1  # Bob's Here is answered within half a second
keys -l 'half typed'
await '^#Main>half typed$'
expect_eq "$(bells)" 0 "no bell before the beep"

ann "/beep Bob"
ann_shows '^\[[0-9]{2}:[0-9]{2}\] Bob confirmed beep$'
expect_eq "$(bells)" 1 "one bell for one beep"
await '^#Main>half typed$'
[[ $(grep -c 'confirmed beep' "$WORK/ann.out") -eq 1 ]] || fail "the beep was confirmed more than once"

echo "beep: ok"
