#!/usr/bin/env bash
# A TNC that floods the line while the program does not read it (it waits
# at the end of a file decode): the receive ring is overwritten and keeps
# only the newest bytes, the program falls back into step at the next FEND
# and shows the frames that arrived whole, with no crash. A second flood
# that the program reads as it comes is captured byte for byte.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
: > quiet.kiss
{
  for i in $(seq 1 200); do echo "frame Q1ABC>CQ; info \"FLOOD FRAME $i \" \"=\"*80 \"\\r\""; done
  echo 'frame Q1ABC>CQ; info "END OF THE FLOOD\r"'
} > flood.txt
"$maker" flood.txt flood.kiss || e2e_fail "the capture maker failed"
# Bytes between frames in front, so that the flood leaves exactly 2,048
# bytes waiting in the 4,096-byte ring: the ring's index wraps modulo its
# size, and nothing came before the flood.
ring=4096 waiting=2048
size=$(stat -c %s flood.kiss)
pad=$(( ((waiting - size % ring) % ring + ring) % ring ))
{ echo "raw 55*$pad"; cat flood.txt; } > padded.txt
"$maker" padded.txt flood.kiss || e2e_fail "the capture maker failed"
size=$(stat -c %s flood.kiss)
((size % ring == waiting && size > 4 * ring)) || e2e_fail "the flood is $size bytes"

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
# Five times the 4,800-baud line: a flood that takes about 2 s to send.
rate=24000
"$simulator" --link link --frames flood.kiss --on-signal --rate "$rate" >/dev/null &
simulator_pid=$!
for _ in $(seq 100); do [[ -f link ]] && break; sleep 0.05; done
[[ -f link ]] || e2e_fail "the simulator did not name its line"

e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "D = Toggle Dump"
e2e_send f
e2e_wait_for "Input raw data file to read:"
e2e_type quiet.kiss
e2e_send Enter
e2e_wait_for "File end, strike a key"

kill -USR1 "$simulator_pid"
sleep $(( size / rate + 2 ))
e2e_send Space
e2e_wait_for "END OF THE FLOOD"
screen=$(e2e_screen)
grep -q "FLOOD FRAME 200 " <<< "$screen" || e2e_fail "the newest frames before the last were not shown"
! grep -q "FLOOD FRAME 1 " <<< "$screen" || e2e_fail "a frame the ring had overwritten was shown"

e2e_send d
e2e_wait_for "Input raw data dump file:"
e2e_type second.raw
e2e_send Enter
e2e_wait_row 25 "> DISK"
kill -USR1 "$simulator_pid"
sleep $(( size / rate + 1 ))
e2e_wait_for "END OF THE FLOOD"
e2e_capture_off
cmp second.raw flood.kiss || e2e_fail "the capture of the second flood is not the bytes sent"

e2e_quit y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS"
