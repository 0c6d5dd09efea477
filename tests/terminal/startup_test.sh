#!/usr/bin/env bash
# Greeting, prompt and the ways a terminal session ends.
source "$(dirname "$0")/lib.sh"

start_corvatel
wait_for "^Welcome to the Corvatel, .*!$"
wait_for "^>$"
keys C-c
wait_for_exit
expect_eq "$(cat "$WORK/exit.code")" 0 "Ctrl+C ends the program normally"
expect_eq "$(cat "$WORK/stty.after")" "$(cat "$WORK/stty.before")" "terminal mode restored"
expect_bracketed_paste_off "after Ctrl+C"
stop_corvatel

# /exit and the end of input (Ctrl+D on an empty line) end normally too.
for way in /exit C-d; do
  start_corvatel
  wait_for "^>$"
  if [[ $way == /exit ]]; then keys -l "/exit"; keys Enter; else keys C-d; fi
  wait_for_exit
  expect_eq "$(cat "$WORK/exit.code")" 0 "$way ends the program normally"
  expect_eq "$(cat "$WORK/stty.after")" "$(cat "$WORK/stty.before")" "terminal mode restored after $way"
  expect_bracketed_paste_off "after $way"
  stop_corvatel
done

for signal in TERM HUP; do
  start_corvatel
  wait_for "^>$"
  keys "typed"
  wait_for "^>typed$"
  kill -s "$signal" "$(corvatel_pid)"
  wait_for_exit
  expect_eq "$(cat "$WORK/exit.code")" 1 "SIG$signal ends with code 1"
  expect_eq "$(cat "$WORK/stty.after")" "$(cat "$WORK/stty.before")" "terminal restored after SIG$signal"
  expect_bracketed_paste_off "after SIG$signal"
  stop_corvatel
done
# A crash still puts the terminal mode back before the process ends by its signal.
for signal in SEGV ABRT; do
  rm -f "$WORK/exit.code" "$WORK/stty.after"
  start_corvatel
  wait_for "^>$"
  kill -s "$signal" "$(corvatel_pid)"
  wait_for_exit
  # Ended by that signal; a sanitizer build reports it and aborts instead.
  code=$(cat "$WORK/exit.code")
  if [[ $code != 134 ]]; then expect_eq "$code" "$((128 + $(kill -l "$signal")))" "SIG$signal ends the process"; fi
  expect_eq "$(cat "$WORK/stty.after")" "$(cat "$WORK/stty.before")" "terminal restored after SIG$signal"
  tmux_ kill-server
done
echo "startup: ok"
