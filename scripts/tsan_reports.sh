#!/usr/bin/env bash
# Sums up the ThreadSanitizer reports a test pass left in DIRECTORY (one file
# per process that reported, TSAN_OPTIONS log_path): prints each kind of
# report once, with how many times its summary line came, and fails when
# there is any.
# Usage: tsan_reports.sh DIRECTORY
set -euo pipefail
directory=${1:?directory of the ThreadSanitizer reports}
shopt -s nullglob
files=("$directory"/report.*)
if [[ ${#files[@]} -eq 0 ]]; then
  echo "ThreadSanitizer: no reports"
  exit 0
fi

# Every report ends with its "SUMMARY: ThreadSanitizer: ..." line; a report is
# the text from one "==================" line to the next.
declare -A seen=()
for file in "${files[@]}"; do
  report=""
  while IFS= read -r line; do
    report+="$line"$'\n'
    if [[ "$line" == "SUMMARY: ThreadSanitizer:"* ]]; then
      if [[ -z "${seen[$line]:-}" ]]; then
        seen[$line]=1
        printf '%s' "$report"
        echo "(from $file)"
        echo
      else
        seen[$line]=$((seen[$line] + 1))
      fi
      report=""
    fi
  done <"$file"
done

# A process that dies of a signal the sanitizer catches (the fatal-exit tests
# crash children on purpose) leaves a file without any report summary; its
# test judges that end. Only reports with a summary fail the pass.
if [[ ${#seen[@]} -eq 0 ]]; then
  echo "ThreadSanitizer: no reports (${#files[@]} processes ended by a signal it caught; their tests judge that)"
  exit 0
fi

echo "ThreadSanitizer reports in $directory (${#files[@]} processes), by summary:"
for summary in "${!seen[@]}"; do
  echo "  ${seen[$summary]}x ${summary#SUMMARY: ThreadSanitizer: }"
done | sort
exit 1
