#!/usr/bin/env bash
# Runs a command in a fresh network namespace holding only a loopback interface,
# so that nothing it starts can send a datagram on the machine's real network.
set -euo pipefail
if [[ $(id -u) -eq 0 ]]; then
  exec unshare --net -- bash -c 'ip link set lo up && exec "$@"' isolated "$@"
fi
exec unshare --user --map-root-user --net -- bash -c 'ip link set lo up && exec "$@"' isolated "$@"
