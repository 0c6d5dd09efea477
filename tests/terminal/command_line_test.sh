#!/usr/bin/env bash
# The command line as a terminal user knows it: readline keys, Tab, bracketed
# paste, and what only a real terminal shows: the scrollback after cls, a draft
# taller than the window, and resizes.
source "$(dirname "$0")/lib.sh"

TERMINAL_COLUMNS=100 TERMINAL_ROWS=30 start_corvatel
wait_for "^>$"
nick=$(screen | sed -nE 's/^Welcome to the Corvatel, (.*)!$/\1/p')

# Readline keys.
keys -l "one two three"
keys C-a "X"
wait_for "^>Xone two three$"
keys C-e M-b M-b "Y"
wait_for "^>Xone Ytwo three$"
keys M-f "Z"
wait_for "^>Xone YtwoZ three$"
keys C-w
wait_for "^>Xone  three$"
keys C-k
wait_for "^>Xone$"  # the pane shows no trailing blank
keys C-y C-y
wait_for "^>Xone  three three$"
keys C-a C-k
wait_for "^>$"
keys -l "ab"
keys C-t
wait_for "^>ba$"
keys C-u
wait_for "^>$"

# Tab: a command, a nick at the start of the line, and nothing for no match.
keys -l "/ech"
keys Tab
wait_for "^>/echo$"
expect_eq "$(cursor_position)" "7,2" "a completed command is followed by a blank"
keys C-u
keys -l "${nick:0:2}"
keys Tab
wait_for "^>$nick:$"
expect_eq "$(cursor_position)" "$((${#nick} + 3)),2" "an addressed nick is followed by a blank"
keys C-u
keys -l "zzq"
keys Tab
wait_for "^>zzq$"
keys C-u

# A paste of three lines asks once; "n" sends nothing, "y" all three.
paste_text "$(printf 'one\ntwo\nthree')"
wait_for "^Send 3 lines\? Peers ignore a sender for 30 s after 15 datagrams a minute\. \[y/N\]$"
keys n
sleep 0.5
expect_eq "$(screen | grep -c 'NOT joined')" 0 "nothing sent on n"
paste_text "$(printf 'one\ntwo\nthree')"
keys y
wait_for "NOT joined"
sleep 0.5
expect_eq "$(screen | grep -c 'You are NOT joined to any channels')" 3 "three lines sent on y"
expect_eq "$(screen | grep -c '^Send 3 lines')" 2 "asked once per paste"
# A one-line paste with its line break waits for Enter.
paste_text "$(printf '/echo on\n')"
wait_for "^>/echo on$"
sleep 0.5
expect_eq "$(screen | grep -c '^Echo on')" 0 "a pasted line break does not send"
keys Enter
wait_for "^Echo on"

# Ctrl+L and /cls empty the screen; typing afterwards copies nothing into the
# scrollback.
keys -l "kept"
keys C-l
wait_for "^>kept$"
expect_eq "$(screen | grep -c .)" 1 "Ctrl+L leaves only the line"
keys C-u
keys -l "/cls"
keys Enter
wait_for "^>$"
before=$(scrollback_rows)
keys -l "abcdef"
keys BSpace Left Left Right
wait_for "^>abcde$"
expect_eq "$(scrollback_rows)" "$before" "keys after cls push nothing into the scrollback"
keys C-u

# A draft taller than the window: Home shows its start, with the cursor after
# the prompt.
keys -l "$(printf 'x%.0s' $(seq 3200))"
wait_for "^x+$"
keys Home
sleep 0.5
expect_eq "$(cursor_position)" "1,0" "Home on a tall draft"
keys "H"
wait_for "^>Hx{98}$"
keys End C-u
wait_for "^>$"

# Resizes never erase printed lines: a wrapping draft, a line printed at 40
# columns, then back to 100.
keys -l "/echo off"
keys Enter
wait_for "^Echo off"
keys -l "/echo on"
keys Enter
wait_for "^Echo on"
keys -l "$(printf 'd%.0s' $(seq 150))"
wait_for "^d{51}$"
tmux_ resize-window -x 40
sleep 0.5
tmux_ resize-window -x 100
sleep 0.5
tmux_ resize-window -x 40
sleep 0.5
tmux_ resize-window -x 100
sleep 0.5
keys End
history=$(tmux_ capture-pane -p -S -200)
echo "$history" | grep -q "^Echo off" || { echo "a resize erased a printed line" >&2; echo "$history" >&2; exit 1; }
echo "$history" | grep -q "^Echo on" || { echo "a resize erased a printed line" >&2; echo "$history" >&2; exit 1; }
keys C-u
wait_for "^>$"

# Ctrl+R finds an entered line; Ctrl+G puts the line back.
keys -l "draft"
keys C-r
keys -l "cl"
wait_for "^\(reverse-i-search\)'cl': /cls$"
keys C-g
wait_for "^>draft$"
keys C-u

# Tab of a channel name.
keys -l "/join"
keys Enter
wait_for "^#Main>$"
keys -l "/cc #ma"
keys Tab
wait_for "^#Main>/cc #Main$"

keys C-c
wait_for_exit
expect_eq "$(cat "$WORK/exit.code")" 0
echo "command line: ok"
