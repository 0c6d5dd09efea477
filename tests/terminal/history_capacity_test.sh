#!/usr/bin/env bash
# The configuration's command_line remember sets how many typed lines the
# history keeps: with remember="2", three lines typed and Up pressed three times
# recall only the last two; with remember="0", Up recalls nothing.
source "$(dirname "$0")/lib.sh"

# Sets `recalled` to the input line after typing three lines and pressing Up
# three times, then "!".
recall() {
  local remember=$1
  cat >"$WORK/corvatel.xml" <<XML
<?xml version="1.0"?>
<corvatel xmlns="http://corvatel.example/corvatel10">
  <command_line remember="$remember"/>
</corvatel>
XML
  start_corvatel /c corvatel.xml
  wait_for "^Welcome to the Corvatel"
  wait_for "^>$"
  for line in one two three; do
    keys "$line" Enter
  done
  keys Up Up Up "!"
  # The input line with the "!" typed last; the greeting ends with "!" too.
  wait_for '^>.*!$'
  recalled=$(screen | grep -E -- '^>.*!$' | tail -n 1)
  stop_corvatel
}

status=0
for remember_and_line in "2:>two!" "0:>!"; do
  remember=${remember_and_line%%:*}
  expected=${remember_and_line#*:}
  recall "$remember"
  if [[ "$recalled" != "$expected" ]]; then
    echo "remember=$remember: expected input line '$expected', got '$recalled'"
    status=1
  fi
done
exit $status
