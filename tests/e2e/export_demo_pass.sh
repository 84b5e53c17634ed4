#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorven-export on the demonstration pass: the CSV, JSON Lines and SVG it
# writes, every channel value of its table against what quorven's own
# decode-file mode leaves on the telemetry page, and the terminal plot as a
# terminal shows it.
source "$(dirname "$0")/lib.sh"

export_bin="$QUORVEN_BIN/tools/quorven-export"
[[ -x $export_bin ]] || e2e_skip "quorven-export is not built in $QUORVEN_BIN/tools"

# Equation files only: without layout files channel n stands at column
# (n mod 3) * 27 + 1 of row n / 3 + 2, where this test can find it.
mkdir "$E2E_WORK/config"
cp "$QUORVEN_SOURCE"/examples/{PACSAT,DOVE,WEBER,LUSAT,ITMSAT,IY2SAT} "$E2E_WORK/config/"
cp "$QUORVEN_SOURCE"/examples/{PACSAT,DOVE,WEBER,LUSAT,ITMSAT,IY2SAT} "$QUORVEN_SOURCE"/examples/demo-pass.kiss "$E2E_WORK/"
cd "$E2E_WORK"

"$export_bin" --config config -o pass.csv demo-pass.kiss || e2e_fail "CSV export ended with $?"
"$export_bin" --config config --jsonl -o pass.jsonl demo-pass.kiss || e2e_fail "JSON Lines export ended with $?"
"$export_bin" --config config --plot 30,35,46 --svg pass.svg demo-pass.kiss || e2e_fail "SVG export ended with $?"

[[ $(head -1 pass.csv) == $'frame,time,satellite,channel,name,raw,value,units\r' ]] \
  || e2e_fail "CSV header: $(head -1 pass.csv)"
rows=$(wc -l < pass.csv)
((rows > 1000)) || e2e_fail "only $rows CSV lines for the pass"
[[ $(grep -c $'\r$' pass.csv) == "$rows" ]] || e2e_fail "CSV lines without CR LF"
for satellite in DOVE WEBER PACSAT LUSAT; do
  grep -q "^[0-9]*,,$satellite," pass.csv || e2e_fail "no $satellite rows in the CSV"
done
frames=$(wc -l < pass.jsonl)
[[ $(grep -c '^{"frame":[0-9]*,' pass.jsonl) == "$frames" ]] || e2e_fail "JSON lines that are not frames"
for kind in telemetry status lstat bbstat uptime other; do
  grep -q "\"kind\":\"$kind\"" pass.jsonl || e2e_fail "no $kind frame in the JSON Lines"
done
if command -v python3 >/dev/null 2>&1; then
  python3 -c 'import json, sys; [json.loads(line) for line in open(sys.argv[1])]' pass.jsonl \
    || e2e_fail "the JSON Lines do not parse"
fi
[[ $(grep -c '<polyline class="series"' pass.svg) == 12 ]] || e2e_fail "not 12 lines (3 channels, 4 satellites) in the SVG"
if command -v xmllint >/dev/null 2>&1; then
  xmllint --noout pass.svg || e2e_fail "the SVG is not well formed"
fi

# quorven decodes the same pass; the page it leaves shows the last reading
# of every channel, which must be the table's last row for that channel.
: > quiet.kiss
e2e_start "$E2E_WORK" QUORVEN_COM1=replay:quiet.kiss -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
e2e_decode_to_end demo-pass.kiss
screen=$(e2e_screen)

# Channels 0 to 59 (rows 2 to 21; the rows below are shared with other lines).
declare -A last
while IFS=, read -r _ _ _ channel name _ value units; do
  ((channel < 60)) || continue
  last[$channel]=$(printf '%-14.14s %7s %.1s' "$name" "$value" "${units%$'\r'}")
done < <(tail -n +2 pass.csv)
((${#last[@]} == 60)) || e2e_fail "the table has ${#last[@]} of the channels 0 to 59"
for channel in "${!last[@]}"; do
  row=$((channel / 3 + 2))
  column=$((channel % 3 * 27))
  line=$(printf '%-80s' "$(sed -n "${row}p" <<< "$screen")")
  shown=${line:column:24}
  [[ $shown == "${last[$channel]:0:24}" ]] \
    || e2e_fail "channel $channel: the page shows [$shown], the table [${last[$channel]:0:24}]"
done
e2e_send x
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
e2e_quit y
e2e_expect_exit 0
e2e_tmux kill-server

# The terminal plot in a terminal: braille in colour, 80 columns.
rm -f status
e2e_start "$E2E_WORK/config" -- "$export_bin" --plot 30 --terminal ../demo-pass.kiss
e2e_expect_exit 0
for satellite in DOVE WEBER PACSAT LUSAT; do
  e2e_wait_for "$satellite 30 Battery Volts (V)"
done
e2e_row 1 | grep -q "demo-pass.kiss" || e2e_fail "no title on the first row"
braille_rows=$(e2e_screen | grep -c '┤\|│')
((braille_rows == 16)) || e2e_fail "$braille_rows plot rows, not 16"
# A braille cell with dots is U+2801 to U+28FF: E2 A0 81..BF or E2 A1..A3 xx in UTF-8.
e2e_screen | LC_ALL=C grep -q $'\xe2\xa0[\x81-\xbf]\|\xe2[\xa1-\xa3]' || e2e_fail "no braille dots on the screen"
[[ $(e2e_screen | sed -n 19p) == *frame* ]] || e2e_fail "no frame axis under the plot"
legend=$(e2e_screen | grep -n "PACSAT 30 Battery Volts" | cut -d: -f1)
style=$(e2e_cell_style "$legend" 3)
[[ $style != "fg=d "* ]] || e2e_fail "the legend key has no colour: $style"
echo "PASS: export of the demonstration pass"
