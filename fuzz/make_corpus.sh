#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# make_corpus.sh BUILD_DIR OUT_DIR: the seed corpus of every fuzz target,
# one directory per target under OUT_DIR, made from the example files, the
# recorded pass and the descriptions in fuzz/seeds by the capture maker.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=$(cd "$here/.." && pwd)
build=$1
out=$2
maker=$build/tools/quorven-capture-maker
examples=$source_dir/examples

mkdir -p "$out"/{decode-stream,live-stream,config-files,command-line,terminal-frame,export-input,time-index}

# Capture seeds: the whole pass (too long for the ring: the live target
# cuts it), its opening, and each hostile frame alone and all together.
cp "$examples/demo-pass.kiss" "$out/decode-stream/demo-pass"
head -c 4000 "$examples/demo-pass.kiss" > "$out/live-stream/demo-pass-opening"
"$maker" "$here/seeds/hostile.txt" "$out/decode-stream/hostile"
cp "$out/decode-stream/hostile" "$out/live-stream/hostile"
n=0
grep -v '^#' "$here/seeds/hostile.txt" | while IFS= read -r line; do
  [[ -n $line ]] || continue
  n=$((n + 1))
  printf '%s\n' "$line" | "$maker" - "$out/decode-stream/frame-$n"
  cp "$out/decode-stream/frame-$n" "$out/live-stream/frame-$n"
done

# File seeds: a satellite number byte, the equation file, the separator and
# the layout file.
for i in 0 1 2 3 4 5; do
  names=(PACSAT DOVE WEBER LUSAT ITMSAT IY2SAT)
  name=${names[i]}
  {
    printf "\\x$(printf '%02x' "$i")"
    cat "$examples/$name"
    printf '\n====\n'
    if [[ -f $examples/$name.CFG ]]; then cat "$examples/$name.CFG"; fi
  } > "$out/config-files/$name"
done

# Command lines: arguments separated by zero bytes.
n=0
while IFS= read -r line; do
  n=$((n + 1))
  printf '%s' "$line" | tr ' ' '\0' > "$out/command-line/line-$n"
done < "$here/seeds/command_lines.txt"

# Terminal frame: a terminal byte, the scroll, the second cursor, the
# page part's length (4000 bytes: one page of cells, little-endian A0 0F),
# the page's cells (bytes of the recorded pass), then edits.
page=$(mktemp)
head -c 4000 "$examples/demo-pass.kiss" > "$page"
{ printf '\x04\x00\x18\x00\xa0\x0f'; cat "$page"; printf '\x00\x00A\x07\x18\x4fB\x1e\x05\x05\x20\x07'; } \
  > "$out/terminal-frame/xterm-edits"
{ printf '\x0d\x02\x00\x00\xa0\x0f'; cat "$page"; printf '\x16\x00X\x1e\x16\x03Y\x1e'; } \
  > "$out/terminal-frame/eight-colours-scrolled"
{ printf '\x12\x01\x05\x05\xa0\x0f'; cat "$page"; } > "$out/terminal-frame/no-colours-larger"
rm -f "$page"

# Export inputs: a form byte (0 the form the content shows, 1 kiss,
# 2 satnogs, 3 kissutil, 4 hex), the file, and for a capture its time
# index behind a "\n====\n": one line for each FEND, then a torn line.
frame=86A2404040404060A262828486406503F048454C4C4F
capture=$(mktemp)
"$maker" "$here/seeds/export_input.txt" "$capture"
index=$(mktemp)
{
  echo '# quorven time index 1: capture offset of each FEND, UTC milliseconds of its arrival'
  od -An -v -tu1 -w1 "$capture" | awk '$1 == 192 { print NR - 1 }' | while read -r offset; do
    echo "$offset $((1709296496000 + offset * 40))"
  done
  printf '12 17'
} > "$index"
for form in 0 1; do
  { printf "\\x0$form"; cat "$capture"; printf '\n====\n'; cat "$index"; } > "$out/export-input/kiss-$form"
done
{ printf '\x00'; cat "$capture"; } > "$out/export-input/kiss-alone"
{ printf '\x02'; printf '%s\n' "2024-03-01 12:34:56|$frame" "2024-03-01T12:34:56.250Z | ${frame,,}"; } \
  > "$out/export-input/satnogs"
printf '\x00[0] Q1ABC-2>CQ,RELAY-1*,WIDE2-2:HELLO\n' > "$out/export-input/kissutil"
printf '\x03[0 12:34:56] PACSAT-1>LSTAT:I P:0x3D0A\n' > "$out/export-input/kissutil-stamped"
printf '\x04# a comment\n\n%s\n86 A2 40 40 40 40 60 A2 62 82 84 86 40 65 03 F0\r\n' "$frame" \
  > "$out/export-input/hex"
# A line longer than any frame's, which the reader cuts and passes over.
{ printf '\x04'; for ((i = 0; i < 2100; ++i)); do printf 'A5'; done; printf '\n%s\n' "$frame"; } \
  > "$out/export-input/hex-long-line"
cp "$index" "$out/time-index/whole"
printf '# quorven time index 1: capture offset of each FEND, UTC milliseconds of its arrival\r\n0 5\r\n' \
  > "$out/time-index/crlf"
rm -f "$capture" "$index"
