# Shared helpers of the terminal tests: a private tmux server running corvatel in
# a real terminal, inside a network namespace of its own.
#
# Nothing outlives a test: the tmux socket lives in the test's scratch directory,
# and on every way out the program, the pane and the tmux server are waited for
# and killed by pid when they do not end.
set -euo pipefail

CORVATEL=$(realpath "${1:?path of the corvatel binary}")
WORK=$(mktemp -d)
export HOME="$WORK" XDG_CONFIG_HOME="$WORK/config" LANG=C.UTF-8
tmux_() { tmux -S "$WORK/tmux.socket" -f /dev/null "$@"; }

# Pids of the running session: the program, the pane's process and the tmux server.
SESSION_PIDS=()

# The program runs in a network namespace of its own with only loopback, or,
# when CORVATEL_NETNS names one, in that namespace (a test's own small LAN).
isolate() {
  if [[ -n "${CORVATEL_NETNS:-}" ]]; then
    echo "ip netns exec $CORVATEL_NETNS"
  elif [[ $(id -u) -eq 0 ]]; then
    echo "unshare --net --"
  else
    echo "unshare --user --map-root-user --net --"
  fi
}

# True while process $1 runs (a zombie waiting for its reaper has ended).
alive() {
  local state
  # The state follows the name in parentheses, which may hold spaces.
  state=$(sed -E 's/.*\) ([A-Za-z]).*/\1/' "/proc/$1/stat" 2>/dev/null) || return 1
  [[ -n "$state" && "$state" != Z && "$state" != X ]]
}

# Waits up to $2 tenths of a second for process $1 to end.
ended_within() {
  for _ in $(seq "$2"); do
    alive "$1" || return 0
    sleep 0.1
  done
  ! alive "$1"
}

# Ends the session: closing the terminal hangs the program up (it ends on
# SIGHUP). Whatever has not ended after 10 seconds is killed by its pid.
stop_corvatel() {
  tmux_ kill-server 2>/dev/null || true
  local pid
  for pid in "${SESSION_PIDS[@]}"; do
    if ! ended_within "$pid" 100; then
      echo "process $pid ($(tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null)) did not end: killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
      ended_within "$pid" 50 || echo "process $pid survived SIGKILL" >&2
    fi
  done
  SESSION_PIDS=()
  rm -f "$WORK/tmux.socket" "$WORK/corvatel.pid"
}

cleanup() {
  stop_corvatel
  rm -rf "$WORK"
}
trap cleanup EXIT

# Starts corvatel with the given arguments in a terminal of
# $TERMINAL_COLUMNS x $TERMINAL_ROWS (80x24), working in $WORK. Its exit code and
# the terminal settings before and after land in $WORK.
start_corvatel() {
  rm -f "$WORK/exit.code" "$WORK/stty.before" "$WORK/stty.after" "$WORK/corvatel.pid" "$WORK/typed.after"
  cat >"$WORK/run.sh" <<SCRIPT
cd "$WORK"
stty -g >"$WORK/stty.before"
# unshare execs the program, so this subshell's pid becomes corvatel's.
bash -c 'echo \$\$ >"$WORK/corvatel.pid.new" && mv "$WORK/corvatel.pid.new" "$WORK/corvatel.pid"; exec $(isolate) "$CORVATEL" $*'
echo \$? >"$WORK/exit.code"
stty -g >"$WORK/stty.after"
# The pane stays open for the screen to be read after the program's end; what
# is typed or pasted there lands in typed.after, control characters visible.
exec cat -v >"$WORK/typed.after"
SCRIPT
  tmux_ new-session -d -x "${TERMINAL_COLUMNS:-80}" -y "${TERMINAL_ROWS:-24}" "bash $WORK/run.sh"
  SESSION_PIDS=("$(tmux_ display-message -p '#{pid}')" "$(tmux_ display-message -p '#{pane_pid}')")
  for _ in $(seq 100); do
    [[ -s "$WORK/corvatel.pid" ]] && break
    sleep 0.1
  done
  [[ -s "$WORK/corvatel.pid" ]] || { echo "corvatel did not start" >&2; return 1; }
  SESSION_PIDS=("$(cat "$WORK/corvatel.pid")" "${SESSION_PIDS[@]}")
}

screen() { tmux_ capture-pane -p; }

# Waits up to $2 seconds (10) until the screen shows text matching the
# extended regular expression $1.
wait_for() {
  local pattern=$1 tenths=$((${2:-10} * 10))
  for _ in $(seq "$tenths"); do
    if screen | grep -qE -- "$pattern"; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $pattern" >&2
  screen >&2
  return 1
}

# Waits up to 10 seconds for the program's end, as its terminal saw it.
wait_for_exit() {
  for _ in $(seq 100); do
    [[ -s "$WORK/stty.after" ]] && return 0
    sleep 0.1
  done
  echo "corvatel did not end" >&2
  screen >&2
  return 1
}

program_ended() { [[ -s "$WORK/exit.code" ]]; }

keys() { tmux_ send-keys "$@"; }

expect_eq() {
  if [[ "$1" != "$2" ]]; then
    echo "expected [$2], got [$1] ${3:-}" >&2
    screen >&2
    exit 1
  fi
}

corvatel_pid() { cat "$WORK/corvatel.pid"; }

# Pastes $1 as a terminal does, with the bracketed-paste markers when the
# program in the pane asked for them.
paste_text() {
  tmux_ set-buffer -b test "$1"
  tmux_ paste-buffer -p -d -b test
}

# After the program's end: fails unless the terminal's bracketed-paste mode is
# off again (a paste reaches the shell without markers).
expect_bracketed_paste_off() {
  paste_text "after"
  keys Enter
  for _ in $(seq 50); do
    [[ -s "$WORK/typed.after" ]] && break
    sleep 0.1
  done
  expect_eq "$(cat "$WORK/typed.after" 2>/dev/null)" "after" "bracketed paste off after the program's end ${1:-}"
}

# Cursor position in the pane: "column,row".
cursor_position() { tmux_ display-message -p '#{cursor_x},#{cursor_y}'; }
# Rows the pane's scrollback holds.
scrollback_rows() { tmux_ display-message -p '#{history_size}'; }

# Skips the test (exit 77), or fails it on CI, when named network namespaces
# cannot be made here. $1 names the test.
require_netns() {
  if ! ip netns add "cvterm-probe-$$" 2>/dev/null; then
    echo "$1: network namespaces cannot be made here"
    [[ "${CI:-}" == true ]] && exit 1
    exit 77
  fi
  ip netns delete "cvterm-probe-$$"
}

# Two hosts joined by one cable: namespaces $1 and $2, eth0 in each with the
# addresses 10.$3.0.1/24 and 10.$3.0.2/24. Returns once both links report
# carrier (a fresh veth drops datagrams until then).
two_host_lan() {
  ip netns add "$1"
  ip netns add "$2"
  ip link add eth0 netns "$1" type veth peer name eth0 netns "$2"
  local host=1 ns
  for ns in "$1" "$2"; do
    ip -n "$ns" link set lo up
    ip -n "$ns" addr add "10.$3.0.$host/24" dev eth0
    ip -n "$ns" link set eth0 up
    host=$((host + 1))
  done
  for _ in $(seq 100); do
    if ip -n "$1" link show eth0 | grep -q LOWER_UP && ip -n "$2" link show eth0 | grep -q LOWER_UP; then
      return 0
    fi
    sleep 0.1
  done
}

# Ends a program that reads its commands from file descriptor 3: /exit, then
# after 10 seconds a kill by its pid $1; closes descriptor 3.
end_fed_program() {
  if [[ -n "$1" ]]; then
    echo "/exit" >&3 2>/dev/null || true
    if ! ended_within "$1" 100; then kill -KILL "$1" 2>/dev/null || true; fi
    wait "$1" 2>/dev/null || true
  fi
  exec 3>&- 2>/dev/null || true
}

# Writes a user profile for nick $1 to the file $2.
write_profile() {
  cat >"$2" <<XML
<?xml version="1.0"?>
<corvatel xmlns="http://corvatel.example/corvatel10"><user_info><nick>$1</nick><uuid/><gender>male</gender><color>7</color><icon>0</icon><personal_info><full_name/><job/><department/><phone_work/><phone_mob/><www/><email/><address/></personal_info></user_info></corvatel>
XML
}
