#!/usr/bin/env bash
# Runs every fuzz target for a while. Usage: run.sh BUILD_DIRECTORY SECONDS
# Each target reads its stored seeds (fuzz/corpus/NAME) and what earlier runs found
# (fuzz-corpus/NAME), adds new inputs to the latter, and writes a crashing input to
# fuzz-corpus/artifacts/. Prints the executions and coverage of each; fails on a finding.
set -uo pipefail
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$here/../fuzz-corpus
mkdir -p "$work/artifacts"
failed=0
for name in packet judgement config texts find_upper bundle bundle_unzip names command_line \
  report; do
  mkdir -p "$work/$name"
  log=$work/$name.log
  "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$work/artifacts/$name-" -print_final_stats=1 \
    "$work/$name" "$here/corpus/$name" >"$log" 2>&1
  code=$?
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1)
  if [ $code -eq 0 ]; then
    printf '%-12s ok      %10s runs  %s\n' "$name" "${runs:-?}" "${cov:-cov: ?}"
  else
    printf '%-12s FINDING (exit %d), see %s\n' "$name" "$code" "$log"
    grep -E 'ERROR|check failed|SUMMARY' "$log" | head -5
    failed=1
  fi
done
exit $failed
