#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The line goes away in the middle of a frame, with the capture on, and
# comes back a while later. The cut frame is given up at the live time
# limit, the frames after the return are all shown, and the capture holds
# exactly the bytes both TNCs sent, the cut frame's included.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
cat > before.txt <<'FRAMES'
frame G0ABC>CQ; info "BEFORE THE LINE WENT AWAY\r"
frame G0ABC>CQ; noclose; info "THIS FRAME IS CUT OFF BY THE LINE"
FRAMES
cat > after.txt <<'FRAMES'
frame G0XYZ>CQ; info "FIRST FRAME AFTER THE RETURN\r"
frame G0XYZ>CQ; info "SECOND FRAME AFTER THE RETURN\r"
FRAMES
"$maker" before.txt before.kiss && "$maker" after.txt after.kiss || e2e_fail "the capture maker failed"
cat before.kiss after.kiss > sent.kiss

first_pid= second_pid=
trap 'kill $first_pid $second_pid 2>/dev/null || true; e2e_cleanup' EXIT
"$simulator" --link first.link --frames before.kiss --on-signal --rate 0 >/dev/null &
first_pid=$!
e2e_wait_for_file first.link
ln -s "$(cat first.link)" ttyTNC

e2e_start "$E2E_WORK" QUORVEN_COM1="$E2E_WORK/ttyTNC" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "D = Toggle Dump"
e2e_capture_on across.raw
kill -USR1 "$first_pid"
e2e_wait_for "BEFORE THE LINE WENT AWAY"
sleep 0.5
kill "$first_pid"
wait "$first_pid" 2>/dev/null || true
first_pid=

# Longer than the live limit of 3 to 4 seconds, so the cut frame is given
# up before anything else comes.
sleep 5
"$simulator" --link second.link --frames after.kiss --rate 0 >/dev/null &
second_pid=$!
e2e_wait_for_file second.link
ln -sfn "$(cat second.link)" ttyTNC
e2e_wait_for "SECOND FRAME AFTER THE RETURN"
e2e_screen | grep -q "FIRST FRAME AFTER THE RETURN" || e2e_fail "the first frame after the return was lost"
! e2e_screen | grep -q "THIS FRAME IS CUT OFF" || e2e_fail "the cut frame was shown"

e2e_capture_off
cmp across.raw sent.kiss || e2e_fail "the capture does not hold exactly the bytes sent"

e2e_quit y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS"
