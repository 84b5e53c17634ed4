#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Two programs on one line would split its bytes between them. The first
# holds the pseudo-terminal; a second one started on it ends at once with a
# fatal message naming the device, and the first goes on receiving every
# byte: its capture holds all the TNC sent.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
{
  for i in $(seq 1 40); do echo "frame G0ABC>CQ; info \"FRAME $i FOR THE FIRST PROGRAM\r\""; done
  echo 'frame G0ABC>CQ; info "LAST FRAME\r"'
} > frames.txt
"$maker" frames.txt frames.kiss || e2e_fail "the capture maker failed"

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
"$simulator" --link link --frames frames.kiss --on-signal --rate 0 >/dev/null &
simulator_pid=$!
e2e_wait_for_file link
line=$(cat link)

e2e_start "$E2E_WORK" QUORVEN_COM1="$line" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "D = Toggle Dump"

# The second program in a terminal of its own, its standard error kept.
printf -v second 'cd %q && QUORVEN_COM1=%q %q /B1 /R1 2> second.err; echo $? > second.part; mv second.part second.status; exec sleep 100000' \
  "$E2E_WORK" "$line" "$QUORVEN_BIN/quorven"
e2e_tmux new-session -d -s second -x 80 -y 25 "$second"
e2e_wait_for_file second.status
[[ $(cat second.status) == 2 ]] || e2e_fail "the second program ended with status $(cat second.status), not 2"
message="Cannot open COM1 device $line: in use by another program"
said="$(cat second.err; e2e_tmux capture-pane -p -t second | tr -d '\n')"
grep -qF "$message" <<< "$said" || e2e_fail "the second program said: $said"

e2e_capture_on first.raw
kill -USR1 "$simulator_pid"
e2e_wait_for "LAST FRAME"
e2e_capture_off
cmp first.raw frames.kiss || e2e_fail "the first program did not receive every byte"

e2e_quit y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS"
