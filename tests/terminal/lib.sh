# Shared helpers of the terminal tests: a private tmux server running corvatel in
# a real terminal, inside a network namespace of its own.
set -euo pipefail

CORVATEL=${1:?path of the corvatel binary}
WORK=$(mktemp -d)
SOCKET="corvatel-test-$$"
export HOME="$WORK" XDG_CONFIG_HOME="$WORK/config" LANG=C.UTF-8
tmux_() { tmux -L "$SOCKET" -f /dev/null "$@"; }
cleanup() {
  tmux_ kill-server 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

isolate() {
  if [[ $(id -u) -eq 0 ]]; then echo "unshare --net --"; else echo "unshare --user --map-root-user --net --"; fi
}

# Starts corvatel with the given arguments in an 80x24 terminal. Its exit code
# and the terminal settings before and after land in $WORK.
start_corvatel() {
  cat >"$WORK/run.sh" <<SCRIPT
cd "$WORK"
stty -g >"$WORK/stty.before"
# unshare execs the program, so this subshell's pid becomes corvatel's.
bash -c 'echo \$\$ >"$WORK/corvatel.pid"; exec $(isolate) "$CORVATEL" $*'
echo \$? >"$WORK/exit.code"
stty -g >"$WORK/stty.after"
sleep 30
SCRIPT
  tmux_ new-session -d -x 80 -y 24 "bash $WORK/run.sh"
}

screen() { tmux_ capture-pane -p; }

# Waits until the screen shows text matching the pattern.
wait_for() {
  local pattern=$1
  for _ in $(seq 100); do
    if screen | grep -qE -- "$pattern"; then return 0; fi
    sleep 0.1
  done
  echo "timed out waiting for: $pattern" >&2
  screen >&2
  return 1
}

wait_for_exit() {
  for _ in $(seq 100); do
    [[ -s "$WORK/stty.after" ]] && return 0
    sleep 0.1
  done
  echo "corvatel did not end" >&2
  screen >&2
  return 1
}

keys() { tmux_ send-keys "$@"; }

expect_eq() {
  if [[ "$1" != "$2" ]]; then
    echo "expected [$2], got [$1] ${3:-}" >&2
    screen >&2
    exit 1
  fi
}

corvatel_pid() { cat "$WORK/corvatel.pid"; }
