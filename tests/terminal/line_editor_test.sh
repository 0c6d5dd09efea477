#!/usr/bin/env bash
# The line editor as a user at a real terminal sees it.
source "$(dirname "$0")/lib.sh"

start_corvatel
wait_for "^>$"

keys "hello" Home "X"
wait_for "^>Xhello$"
keys IC Home "Y"
wait_for "^>Yhello$"
keys IC End C-u
wait_for "^>$"
keys C-y
wait_for "^>Yhello$"
keys Enter
wait_for "^>$"

# A line longer than the terminal's 80 columns wraps; editing works across it.
long=$(printf 'a%.0s' $(seq 85))
keys "$long"
wait_for "^a{6}$"
for _ in $(seq 6); do keys Left; done
keys BSpace
wait_for "^a{5}$"
keys "b"
wait_for "^>a{78}b$"
keys Left Left DC
wait_for "^>a{77}ba$"
wait_for "^a{5}$"
keys Enter
wait_for "^>$"

keys "a" Enter "b" Enter "a" Enter
keys Up
wait_for "^>a$"
keys Up
wait_for "^>b$"
keys Down
wait_for "^>a$"
keys Enter
keys "note" Up
wait_for "^>a$"
keys Down
wait_for "^>note$"

keys C-c
wait_for_exit
expect_eq "$(cat "$WORK/exit.code")" 0
echo "line editor: ok"
