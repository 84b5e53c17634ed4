#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# run.sh BUILD_DIR [SECONDS]: fuzzes every target for SECONDS each (default
# 20) from its seed corpus, then prints each target's figures: inputs run,
# coverage (edges, features), corpus size, and the crashes it saved.
# Exits 1 when any target found a crash, a sanitizer report or a leak; the
# reproducing input is kept in BUILD_DIR/fuzz-artifacts.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
seconds=${2:-20}

corpus=$build/fuzz-corpus
seeds=$build/fuzz-seeds
artifacts=$build/fuzz-artifacts
rm -rf "$seeds"
bash "$here/make_corpus.sh" "$build" "$seeds"
mkdir -p "$artifacts"

# terminal-frame takes cell bytes, where no word is worth a dictionary.
declare -A dictionary=(
  [decode-stream]=frames.dict [live-stream]=frames.dict
  [config-files]=config_files.dict [command-line]=command_line.dict
  [export-input]=export_input.dict [time-index]=export_input.dict
)
# A capture decode costs about its length; beyond some hundred frames a
# longer input finds nothing new, only slows the run.
declare -A options=([decode-stream]=-max_len=16384)
failed=0
for target in decode-stream live-stream config-files command-line terminal-frame export-input time-index; do
  mkdir -p "$corpus/$target"
  log=$build/fuzz-$target.log
  status=0
  dict=${dictionary[$target]:+-dict=$here/${dictionary[$target]}}
  "$build/fuzz/quorven-fuzz-$target" "$corpus/$target" "$seeds/$target" \
    $dict -max_total_time="$seconds" ${options[$target]:-} \
    -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$target-" > "$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  done_line=$(grep -E '^#[0-9]+[[:space:]].* cov: ' "$log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([0-9]*\).*/edges \1, features \2, corpus \3/p' \
          <<< "$done_line")
  if [[ $status -eq 0 ]]; then
    echo "fuzz $target: ${runs:-?} inputs in ${seconds}s, ${cov:-no figures}, no crash"
  else
    failed=1
    echo "fuzz $target: FAILED (status $status); input kept in $artifacts, log $log"
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error)' "$log" | head -5 || true
  fi
done
exit "$failed"
