#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The link's state on the console page, against a software TNC on TCP that
# is not there at the start, comes, goes away for a few seconds (several
# attempts to reach it) and comes back: one line for each change, never one
# for each attempt.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"
command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed"

cd "$E2E_WORK"
echo 'frame G0ABC>CQ; info "FROM THE FIRST TNC\r"' | "$maker" - first.kiss \
  && echo 'frame G0ABC>CQ; info "FROM THE TNC BACK AGAIN\r"' | "$maker" - second.kiss \
  || e2e_fail "the capture maker failed"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
device=tcp:127.0.0.1:$port

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
# count TEXT: how many rows of the screen hold TEXT.
count() { e2e_screen | grep -cF -- "$1" || true; }

e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:$device" -- "$QUORVEN_BIN/quorven"
e2e_wait_for "*** link down: $device, retrying"
sleep 1.5  # three attempts
"$simulator" --tcp "$port" --frames first.kiss >/dev/null &
simulator_pid=$!
e2e_wait_for "FROM THE FIRST TNC"
e2e_wait_for "*** link up: $device"

kill "$simulator_pid"
wait "$simulator_pid" 2>/dev/null || true
e2e_wait_for "*** link lost: $device, retrying"
sleep 2.5  # five attempts
"$simulator" --tcp "$port" --frames second.kiss >/dev/null &
simulator_pid=$!
e2e_wait_for "FROM THE TNC BACK AGAIN"
e2e_wait_for "*** link restored"

for line in "link down" "link up" "link lost" "link restored"; do
  [[ $(count "*** $line") == 1 ]] || e2e_fail "\"*** $line\" is on $(count "*** $line") rows, not one"
done
# In the order they came, on the frame window's rows (a frame and the line
# of its connection may come in either order).
order=$(e2e_screen | sed -n '1,24p' | grep -oE '\*\*\* link [a-z]+' | tr '\n' '|')
[[ $order == "*** link down|*** link up|*** link lost|*** link restored|" ]] || e2e_fail "the lines came as: $order"

e2e_send q
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS"
