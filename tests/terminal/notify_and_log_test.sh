#!/usr/bin/env bash
# Notifications and chat logs between two programs on a small LAN of their own.
# Bob runs in a real terminal: a private message and a channel line that
# mentions him ring its bell (and set its title, which he asked for), a line
# that does not mention him rings nothing, and both conversations land in
# their log files with a date and time. Then Bob starts again with the bell and
# the logs turned off: the same messages ring nothing and log nothing.
# Usage: notify_and_log_test.sh PATH_TO_CORVATEL
source "$(dirname "$0")/lib.sh"

# Named network namespaces need real root; CI must not pass without this test.
require_netns notify_and_log

NS_ANN="cvterm-$$-ann"
NS_BOB="cvterm-$$-bob"
ANN_PID=""
# Bob's logs: a scratch folder, never the real home.
export XDG_STATE_HOME="$WORK/state"
LOGS="$XDG_STATE_HOME/corvatel/logs"

finish() {
  end_fed_program "$ANN_PID"
  cleanup
  ip netns delete "$NS_ANN" 2>/dev/null || true
  ip netns delete "$NS_BOB" 2>/dev/null || true
}
trap finish EXIT

fail() { echo "FAIL: $*"; echo "--- Ann ---"; cat "$WORK/ann/out"; echo "--- Bob ---"; screen; exit 1; }

two_host_lan "$NS_ANN" "$NS_BOB" 202

# Bob's configuration document, in the folder his program starts in.
bob_settings() {
  cat >"$WORK/corvatel.xml" <<XML
<?xml version="1.0"?>
<corvatel xmlns="http://corvatel.example/corvatel10">$1</corvatel>
XML
}
mkdir "$WORK/ann"
write_profile Ann "$WORK/ann/Ann.xml"
write_profile Bob "$WORK/Bob.xml"

# Ann works in a folder of her own (no corvatel.xml there) and reads her
# commands from a pipe the test keeps open.
mkfifo "$WORK/ann/in"
exec 3<>"$WORK/ann/in"
(cd "$WORK/ann" && XDG_STATE_HOME="$WORK/ann/state" exec ip netns exec "$NS_ANN" "$CORVATEL" /u Ann.xml \
  <"$WORK/ann/in" >"$WORK/ann/out" 2>&1) &
ANN_PID=$!
ann() { echo "$1" >&3; }
# Waits up to 10 seconds until Ann's output has at least $2 (1) lines matching $1.
ann_shows() {
  for _ in $(seq 100); do
    [[ $(grep -cE -- "$1" "$WORK/ann/out") -ge ${2:-1} ]] && return 0
    sleep 0.1
  done
  fail "Ann did not print '$1' ${2:-1} times"
}
await() { wait_for "$1" 10 || fail "no '$1' on Bob's screen"; }
# Bells rung, not counting the BEL that ends a title sequence.
bells() { perl -0pe 's/\e\][^\a]*\a//g' "$WORK/bob.raw" | tr -cd '\a' | wc -c; }

# Starts Bob in the terminal, joined to #Main, every byte it writes recorded.
# Ann joins #Main after him ($1: how many times she has joined before, leaving
# first), so her Join brings him her key and her lines pass his checks.
start_bob() {
  rm -f "$WORK/bob.raw"
  CORVATEL_NETNS="$NS_BOB" start_corvatel /u Bob.xml
  tmux_ pipe-pane -o "cat >>'$WORK/bob.raw'"
  await '^>$'
  keys -l '/join'; keys Enter
  await '^#Main>$'
  if [[ $1 -gt 0 ]]; then
    ann "/leave"
    ann_shows '^\[[0-9]{2}:[0-9]{2}\] Ann has left #Main channel$' "$1"
  fi
  ann "/join"
  ann_shows '^\[[0-9]{2}:[0-9]{2}\] Ann has joined to #Main channel$' $(($1 + 1))
  await 'Ann has joined to #Main channel'
  sleep 1  # Bob's Here is answered within half a second
}

bob_settings '<notifications title="1"/>'
ann_shows 'Default network interface'
start_bob 0
expect_eq "$(bells)" 0 "no bell before anything is addressed to Bob"

ann "/msg 'Bob' psst"
await "Message from Ann: 'psst'"
expect_eq "$(bells)" 1 "one bell for a private message"
grep -qF $'\e]2;Corvatel: message from Ann\a' "$WORK/bob.raw" || fail "the title was not set"
ann_shows '^Bob received the message in Normal mode$'

ann "nothing for him"
await '<Ann> nothing for him'
ann "hello BOB, look"
await '<Ann> hello BOB, look'
expect_eq "$(bells)" 2 "one bell for the mention, none for the other line"

stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} '
grep -qE "${stamp}\[[0-9]{2}:[0-9]{2}\] Message from Ann: 'psst'$" "$LOGS/Ann.log" || fail "private message not logged"
grep -qE "${stamp}\[[0-9]{2}:[0-9]{2}\] <Ann> hello BOB, look$" "$LOGS/#Main.log" || fail "channel line not logged"
grep -qE "${stamp}\[[0-9]{2}:[0-9]{2}\] Ann has joined to #Main channel$" "$LOGS/#Main.log" \
  || grep -qE "${stamp}\[[0-9]{2}:[0-9]{2}\] Bob has joined to #Main channel$" "$LOGS/#Main.log" || fail "join not logged"
expect_eq "$(stat -c %a "$LOGS/Ann.log") $(stat -c %a "$LOGS/#Main.log") $(stat -c %a "$LOGS")" "600 600 700" "modes"

# Again with the bell and the logs off.
keys -l '/exit'; keys Enter
wait_for_exit || fail "Bob did not end"
stop_corvatel
rm -rf "$XDG_STATE_HOME"
bob_settings '<logging enabled="0"/><notifications bell="0"/>'
start_bob 1

ann "/msg 'Bob' again"
await "Message from Ann: 'again'"
ann "hello bob"
await '<Ann> hello bob$'
expect_eq "$(bells)" 0 "no bell when turned off"
[[ ! -e "$XDG_STATE_HOME" ]] || fail "logged although turned off: $(find "$XDG_STATE_HOME")"

echo "notify_and_log: ok"
