#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The port's device named on the command line, as users of other KISS
# programs name it: --device wins over QUORVEN_COM1, its value is taken
# whole (a path is no /D switch for the scan), and it takes every form the
# variable takes, kiss: included. The port line names a line speed above
# the BIOS's in full.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
echo 'frame G0ABC>CQ; info "NAMED ON THE COMMAND LINE\r"' | "$maker" - frames.kiss || e2e_fail "the capture maker failed"

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
"$simulator" --link link --frames frames.kiss --on-signal >/dev/null &
simulator_pid=$!
e2e_wait_for_file link

# The variable names a line that does not exist: had it been used, the
# start would end with "Cannot open".
e2e_start "$E2E_WORK" QUORVEN_COM1="$E2E_WORK/no-such-line" \
  -- "$QUORVEN_BIN/quorven" COM1:115200,N,8,1 --device "kiss:$(cat link)" /T20
e2e_wait_for "D = Toggle Dump"
e2e_wait_for "Serial Port: COM1:115200,N,8,1"
e2e_screen | grep -qF "Invalid /? found" && e2e_fail "the device was read as a switch"
e2e_screen | grep -qF "Cannot open" && e2e_fail "the variable's device was opened"
kill -USR1 "$simulator_pid"
e2e_wait_for "NAMED ON THE COMMAND LINE"
e2e_send q
e2e_expect_exit 0
e2e_expect_terminal_restored
e2e_tmux kill-server

# --device without a value: a message and status 2, before the screen.
e2e_start "$E2E_WORK" QUORVEN_COM1="$E2E_WORK/no-such-line" -- "$QUORVEN_BIN/quorven" /B1 --device
e2e_expect_exit 2
e2e_wait_for "quorven: --device needs a device, as QUORVEN_COM1 names one"
echo "PASS: --device names the port's device"
