#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A TNC that floods the line while the program is away from it, then while
# it is stopped and continued again and again (as Ctrl-Z and fg do). The
# ring never overwrites a byte: while it is full the reader stops reading
# and the pseudo-terminal holds the rest. Each capture holds every byte the
# TNC sent, in order, and the last frame of each flood is shown.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
{
  for i in $(seq 1 2000); do echo "frame Q1ABC>CQ; info \"FLOOD FRAME $i \" \"=\"*80 \"\\r\""; done
  echo 'frame Q1ABC>CQ; info "END OF THE FLOOD\r"'
} > flood.txt
"$maker" flood.txt flood.kiss || e2e_fail "the capture maker failed"
size=$(stat -c %s flood.kiss)
((size > 50 * 4096)) || e2e_fail "the flood is only $size bytes"

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
"$simulator" --link link --frames flood.kiss --on-signal --rate 0 >/dev/null &
simulator_pid=$!
e2e_wait_for_file link

e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "D = Toggle Dump"

# 1: the flood begins while the capture prompt is open, and the prompt
# stays open two seconds: the main flow takes nothing meanwhile.
e2e_send d
e2e_wait_for "Input raw data dump file:"
kill -USR1 "$simulator_pid"
sleep 2
e2e_type stalled.raw
e2e_send Enter
e2e_wait_for "END OF THE FLOOD"
e2e_capture_off
cmp stalled.raw flood.kiss || e2e_fail "the flood behind a stall was not captured byte for byte"
e2e_quit y
e2e_expect_exit 0
e2e_tmux kill-server

# 2: a flood of 3.5 MB as fast as the line takes it, so the ring stays
# full while the program works through it, with the program stopped and
# continued a dozen times in it.
awk 'BEGIN {
  for (i = 1; i <= 30000; i++) printf "frame Q1ABC>CQ; info \"STOPPED FLOOD %d \" \"=\"*80 \"\\r\"\n", i
  print "frame Q1ABC>CQ; info \"END OF THE STOPPED FLOOD\\r\""
}' > stopped.txt
"$maker" stopped.txt stopped.kiss || e2e_fail "the capture maker failed"
kill "$simulator_pid"
wait "$simulator_pid" 2>/dev/null || true
rm -f link
"$simulator" --link link --frames stopped.kiss --on-signal --rate 0 >/dev/null &
simulator_pid=$!
e2e_wait_for_file link
e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "D = Toggle Dump"
e2e_capture_on stopped.raw
kill -USR1 "$simulator_pid"
for _ in $(seq 12); do
  sleep 0.05
  e2e_signal STOP
  sleep 0.15
  e2e_signal CONT
done
E2E_TIMEOUT=60 e2e_wait_for "END OF THE STOPPED FLOOD"
e2e_capture_off
cmp stopped.raw stopped.kiss || e2e_fail "the flood under stops was not captured byte for byte"

e2e_quit y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS"
