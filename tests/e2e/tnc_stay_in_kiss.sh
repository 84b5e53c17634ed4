#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Q answered with Y leaves the TNC in KISS mode: after the start-up the TNC
# hears nothing more, and the program ends with status 0.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
echo 'frame G0ABC>CQ; info "STAYING IN KISS\r"' > frames.txt
"$maker" frames.txt frames.kiss || e2e_fail "the capture maker failed"

# The frame comes half a second after the KISS parameters, so the drain at
# the end of the start-up does not take it.
"$simulator" --link link --log heard.log --frames frames.kiss --after-kiss --wait 500 >/dev/null &
simulator_pid=$!
trap 'kill "$simulator_pid" 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 100); do [[ -f link ]] && break; sleep 0.05; done
[[ -f link ]] || e2e_fail "the simulator did not name its line"

e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" -- "$QUORVEN_BIN/quorven" /B1 /R1 /T99
e2e_wait_for "STAYING IN KISS"
e2e_send q
e2e_wait_for "Do you wish to stay in kiss mode (Y/N) ?:"
e2e_send y
e2e_expect_exit 0
e2e_expect_terminal_restored

heard=$(awk '{ printf "%s ", $2 }' heard.log)
expected="03 4b 49 53 53 20 4f 4e 0d 0d 52 45 53 54 41 52 54 0d "
expected+="c0 c0 05 01 c0 c0 02 ff c0 c0 01 63 c0 c0 03 00 c0 "
[[ $heard == "$expected" ]] || e2e_fail "the TNC heard: $heard"
echo "PASS"
