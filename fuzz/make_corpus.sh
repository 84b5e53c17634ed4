#!/usr/bin/env bash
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

mkdir -p "$out"/{decode-stream,live-stream,config-files,command-line}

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
