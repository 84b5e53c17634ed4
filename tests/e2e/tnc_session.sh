#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The whole program against the TNC simulator on a pseudo-terminal, as an
# operator runs it: the start-up commands reach the TNC in order with their
# waits, frames appear on the console page, a raw capture switched on and
# off holds exactly the bytes that came meanwhile, and Q answered with N
# takes the TNC out of KISS mode before the program ends with status 0.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
cat > frames.txt <<'FRAMES'
frame G0ABC>CQ; info "HELLO FROM THE SIMULATOR\r"
frame G0XYZ-7>CQ; info "LAST FRAME OF THE BURST\r"
FRAMES
"$maker" frames.txt frames.kiss || e2e_fail "the capture maker failed"

"$simulator" --link link --log heard.log --frames frames.kiss --on-signal --rate 0 >/dev/null &
simulator_pid=$!
trap 'kill "$simulator_pid" 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 100); do [[ -f link ]] && break; sleep 0.05; done
[[ -f link ]] || e2e_fail "the simulator did not name its line"

e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" -- "$QUORVEN_BIN/quorven" /B2 /R3
e2e_wait_for "D = Toggle Dump"

# What the TNC heard, as hex bytes, and when.
heard() { awk '{ printf "%s ", $2 }' heard.log; }
second_of() { awk -v n="$1" 'NR == n { print $1 }' heard.log; }
at_least() { awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { exit !(b - a >= d) }'; }

start_up="03 4b 49 53 53 20 4f 4e 0d 0d 52 45 53 54 41 52 54 0d "
start_up+="c0 c0 05 01 c0 c0 02 ff c0 c0 01 1e c0 c0 03 00 c0 "
[[ $(heard) == "$start_up" ]] || e2e_fail "the TNC heard: $(heard)"
# Waits of whole clock seconds: /B2 lasts more than one second, and the
# restart delay of 3 counts from the start of the second break wait.
at_least "$(second_of 1)" "$(second_of 2)" 1 || e2e_fail "KISS ON came less than a second after the break"
at_least "$(second_of 9)" "$(second_of 10)" 1 || e2e_fail "RESTART came less than a second after KISS ON"
at_least "$(second_of 9)" "$(second_of 19)" 2 || e2e_fail "the parameters came too soon after KISS ON"

e2e_capture_on "pass.raw"

kill -USR1 "$simulator_pid"
e2e_wait_for "LAST FRAME OF THE BURST"
e2e_wait_for "G0ABC-0>CQ-0"

e2e_capture_off
cmp pass.raw frames.kiss || e2e_fail "the capture does not hold exactly the bytes sent"

e2e_quit n
e2e_expect_exit 0
e2e_expect_terminal_restored

leave="c0 c0 05 00 c0 0d 0d c0 c0 c0 ff c0 "
[[ $(heard) == "$start_up$leave" ]] || e2e_fail "at quit the TNC heard: $(heard)"
echo "PASS"
