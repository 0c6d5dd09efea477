#!/usr/bin/env bash
# The configuration's command_line remember sets how many typed lines the
# history keeps: with remember="2", three lines typed and Up pressed three times
# recall only the last two; with remember="0", Up recalls nothing.
set -euo pipefail
binary=$(realpath "$1")
work=$(mktemp -d)
server="corvatel-history-$$"
cleanup() {
  tmux -L "$server" kill-server 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The program runs in a network namespace of its own, never on the real network.
isolate="unshare --net --"
[[ $(id -u) -eq 0 ]] || isolate="unshare --user --map-root-user --net --"

screen() { tmux -L "$server" capture-pane -p -t test; }

wait_for() {
  for _ in $(seq 100); do
    screen | grep -q -- "$1" && return 0
    sleep 0.1
  done
  echo "timed out waiting for: $1"
  screen
  exit 1
}

# Prints the input line after typing three lines and pressing Up three times.
recalled_line() {
  local remember=$1
  cat > "$work/corvatel.xml" <<XML
<?xml version="1.0"?>
<corvatel xmlns="http://corvatel.example/corvatel10">
  <command_line remember="$remember"/>
</corvatel>
XML
  tmux -L "$server" new-session -d -s test -x 80 -y 24 -c "$work" \
    "env HOME=$work XDG_CONFIG_HOME=$work/config $isolate $binary /c corvatel.xml; sleep 30"
  wait_for "Welcome to the Corvatel"
  for line in one two three; do
    tmux -L "$server" send-keys -t test "$line" Enter
  done
  tmux -L "$server" send-keys -t test Up Up Up
  tmux -L "$server" send-keys -t test "!"
  wait_for '!$'
  screen | grep -- '!$' | tail -n 1
  tmux -L "$server" kill-session -t test
}

status=0
for remember_and_line in "2:>two!" "0:>!" ; do
  remember=${remember_and_line%%:*}
  expected=${remember_and_line#*:}
  got=$(recalled_line "$remember")
  if [[ "$got" != "$expected" ]]; then
    echo "remember=$remember: expected input line '$expected', got '$got'"
    status=1
  fi
done
exit $status
