#!/usr/bin/env bash
# The wait command in a real terminal: its two lines about N seconds apart,
# keys of its first seconds dropped and those of its last second kept, and
# Ctrl+C ending the wait but not the program.
# Usage: wait_test.sh PATH_TO_CORVATEL
set -euo pipefail
binary=$(realpath "$1")
socket="corvatel-wait-$$"
work=$(mktemp -d)
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# The program never reaches a real network: it runs in a namespace of its own.
if [[ $(id -u) -eq 0 ]]; then isolate=(unshare --net --); else isolate=(unshare --user --map-root-user --net --); fi
cat >"$work/run.sh" <<SCRIPT
cd "$work"
HOME="$work" XDG_CONFIG_HOME="$work/config" ${isolate[*]} "$binary"
echo "EXIT=\$?"
sleep 60
SCRIPT

tmux -L "$socket" new-session -d -s t -x 100 -y 30 "bash $work/run.sh"
screen() { tmux -L "$socket" capture-pane -p -t t; }
fail() { echo "FAIL: $*"; echo "--- screen ---"; screen; exit 1; }
# Waits up to $2 seconds for the screen to match the extended regex $1.
await() {
  local deadline=$((SECONDS + ${2:-10}))
  until screen | grep -Eq -- "$1"; do
    ((SECONDS < deadline)) || fail "no '$1' on the screen"
    sleep 0.1
  done
}
now() { date +%s.%N; }
keys() { tmux -L "$socket" send-keys -t t "$@"; }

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
screen | grep -q 'EXIT=' && fail "Ctrl+C during the wait ended the program"
keys -l '/echo on'; keys Enter
await '^Echo on' 5

# Ctrl+C at the prompt ends the program with exit code 0.
keys C-c
await 'EXIT=0' 5
echo PASS
