#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorven-export over captures whose times stand in a time index beside
# them, as the program's own capture writes it: peak resident memory and
# time of the CSV export of 10^5 and 10^6 frames (and 10^7 with --large),
# each capture one file of 500-frame passes, 10 a day, made up by
# make_passes.py from the demonstration pass. The export reads the index
# as it reads the capture, so memory must not grow with the frames.
#
#   bench/time_index.sh [--smoke] [--large]
#
# QUORVEN_BIN names the build directory (build/release unless told).
# --smoke makes it 10^3 and 10^4 frames, for the test run that proves the
# script works. Memory is the kernel's maximum resident set of the export
# (/usr/bin/time's %M); times are wall clock. Exit status 77: python3,
# /usr/bin/time or the export are missing.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
sizes=(100000 1000000)
while [[ $# -gt 0 ]]; do
  case $1 in
    --smoke) sizes=(1000 10000) ;;
    --large) sizes+=(10000000) ;;
    *) echo "usage: $0 [--smoke] [--large]" >&2; exit 2 ;;
  esac
  shift
done

bin=$(cd "${QUORVEN_BIN:-$source_dir/build/release}" && pwd)
export_tool=$bin/tools/quorven-export
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
[[ -x /usr/bin/time ]] || { echo "SKIP: /usr/bin/time is not installed"; exit 77; }
[[ -x $export_tool ]] || { echo "SKIP: no quorven-export in $bin/tools"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorven-bench-time-index.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QUORVEN_SATELLITES=$source_dir/examples

echo "machine: $(nproc) cores, $(uname -m), load $(cut -d' ' -f1-3 /proc/loadavg)"
first_peak=
for frames in "${sizes[@]}"; do
  per_day=10
  pass=500
  ((frames < per_day * pass)) && pass=$((frames / per_day))
  days=$((frames / per_day / pass))
  python3 "$source_dir/bench/make_passes.py" --out "$work/days" --days "$days" --per-day "$per_day" \
    --frames "$pass" --time-index --joined "$work/all.kiss" 2>/dev/null
  rm -rf "$work/days"
  lines=$(($(wc -l < "$work/all.kiss.times") - 1))
  /usr/bin/time -f '%M %e' -o "$work/usage" "$export_tool" "$work/all.kiss" > "$work/out.csv"
  read -r peak seconds < "$work/usage"
  # Every row has its time from the index: a row without one has an empty
  # second field.
  untimed=$(awk -F, 'NR > 1 && $2 == "" { n++ } END { print n + 0 }' "$work/out.csv")
  ((untimed == 0)) || { echo "$untimed rows of the export have no time" >&2; exit 1; }
  [[ -n $first_peak ]] || first_peak=$peak
  awk -v n="$frames" -v l="$lines" -v kb="$peak" -v s="$seconds" -v first="$first_peak" \
    -v rows="$(($(wc -l < "$work/out.csv") - 1))" 'BEGIN {
      printf "export of %d indexed frames (%d index lines, %d rows): peak resident %.1f MB = %.2f x the first, %.2f s\n",
             n, l, rows, kb / 1024, kb / first, s }'
  rm -f "$work/all.kiss" "$work/all.kiss.times" "$work/out.csv"
done
