#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The consoles stations run the program on: the Linux text console, a
# vt100, an xterm, screen and tmux, each at 80x25 and in a larger window.
# Both pages must stand on the PC's 25 rows whatever the terminal's
# description says of its size (the Linux console's says nothing, vt100's
# says 24 rows): the menu and the satellite on row 25 of the console page,
# "R = Menu" and the status bytes on row 25 of the telemetry page, nothing
# of the one page left on the other. With a TNC in KISS mode from power-on
# nothing is waited for at start-up, so the report and the scan's messages
# must still be there to read once the menu stands.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
maker=$QUORVEN_BIN/tools/quorven-capture-maker
simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
[[ -x $program && -x $maker && -x $simulator ]] || e2e_skip "the program, the simulator or the capture maker is not built"

menu="D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
status_bytes="TX:1115 BCR: 5 PWRC:1123 BT:3C WC: 7 EDAC: E"
cd "$E2E_WORK"
# The equation file alone: without a layout the status bytes go to row 25.
cp "$QUORVEN_SOURCE/examples/PACSAT" .
"$maker" - pass.kiss <<'DESCRIPTION' || e2e_fail "the capture maker failed"
frame PACSAT-1>TLM-1; info 00 00 00 00 00 80
frame PACSAT-1>STATUS; info 00 00 00 00 00 00 00 05 00 00 05 00 00 00 00 00 12 03 3C 01 07 0E
DESCRIPTION

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT

check_console() {
  local type=$1 columns=$2 rows=$3 where="TERM=$1 at $2x$3"
  infocmp "$type" >/dev/null 2>&1 || { echo "($where: no description installed, not tried)"; return; }
  rm -f link
  "$simulator" --link link --frames pass.kiss --on-signal >/dev/null &
  simulator_pid=$!
  e2e_wait_for_file link
  E2E_COLUMNS=$columns E2E_ROWS=$rows e2e_start "$E2E_WORK" TERM="$type" QUORVEN_COM1="kiss:$(cat link)" \
    -- "$program" /T100
  e2e_wait_row 25 "$menu"
  e2e_expect_text_at 25 1 "$menu"
  for text in "Transmit Delay /T100 is out of range" "Using /T default value of 30" "CONFIGURATION DATA" \
    "Serial Port: COM1:48,N,8,1" "Transmit Delay: 300 ms"; do
    e2e_screen | grep -qF "$text" || e2e_fail "$where: \"$text\" is not readable beside the menu"
  done
  kill -USR1 "$simulator_pid"
  e2e_wait_row 25 " PACSAT"
  e2e_expect_text_at 25 73 " PACSAT"
  e2e_type t
  e2e_wait_row 25 "R = Menu"
  e2e_expect_text_at 25 67 "R = Menu"
  e2e_wait_row 25 "$status_bytes"
  e2e_expect_text_at 25 1 "$status_bytes"
  e2e_expect_text_at 1 74 "PACSAT"
  e2e_screen | grep -qF "$menu" && e2e_fail "$where: the console page's menu stayed on the telemetry page"
  e2e_screen | grep -qF "CONFIGURATION DATA" && e2e_fail "$where: the console page's report stayed on the telemetry page"
  e2e_type r
  e2e_wait_row 25 "$menu"
  e2e_expect_text_at 25 73 " PACSAT"
  e2e_screen | grep -qF "R = Menu" && e2e_fail "$where: the telemetry page's menu stayed on the console page"
  ((rows == 25)) || [[ -z $(e2e_screen | sed -n "26,${rows}p" | tr -d ' ') ]] \
    || e2e_fail "$where: the rows below the page are not blank"
  e2e_type q
  e2e_expect_exit 0
  e2e_expect_terminal_restored
  e2e_tmux kill-server
  kill "$simulator_pid"
  wait "$simulator_pid" 2>/dev/null || true
  echo "$where: both pages on 25 rows"
}

for type in linux vt100 xterm-256color screen tmux-256color; do
  check_console "$type" 80 25
  check_console "$type" 132 43
done
echo "PASS: every console shows both pages on 25 rows, the start-up messages readable"
