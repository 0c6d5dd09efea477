#!/usr/bin/env bash
# Runs one libFuzzer target: fuzz.sh PROGRAM SEEDS WORK [libFuzzer options...]
# SEEDS is the checked-in seed corpus (read only); WORK keeps what the runs
# add to the corpus, and the input of any crash (crash-*, leak-*, timeout-*).
# One process (no -jobs): the machine's cores are shared with the builds.
set -euo pipefail
program=$1 seeds=$2 work=$3
shift 3
mkdir -p "$work/corpus"
# The first corpus directory is where libFuzzer writes new inputs.
exec "$program" "$work/corpus" "$seeds" \
  -artifact_prefix="$work/" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$@"
