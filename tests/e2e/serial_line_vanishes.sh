#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The line goes away under the running program (the TNC's end closes, as a
# USB adapter pulled out) and comes back under the same name: the program
# keeps running, finds the line again and goes on showing frames; at quit
# the TNC that came back hears the leave-KISS bytes.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
echo 'frame G0ABC>CQ; info "BEFORE THE LINE WENT AWAY\r"' > before.txt
echo 'frame G0ABC>CQ; info "AFTER THE LINE CAME BACK\r"' > after.txt
"$maker" before.txt before.kiss && "$maker" after.txt after.kiss || e2e_fail "the capture maker failed"

# The program opens a name that stands for the adapter; it is pointed at
# whichever line is there.
"$simulator" --link first.link --log first.log --frames before.kiss --after-kiss --wait 500 \
  --close-after-send >/dev/null &
first_pid=$!
second_pid=
trap 'kill $first_pid $second_pid 2>/dev/null || true; e2e_cleanup' EXIT
e2e_wait_for_file first.link
ln -s "$(cat first.link)" ttyTNC

e2e_start "$E2E_WORK" QUORVEN_COM1="$E2E_WORK/ttyTNC" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "BEFORE THE LINE WENT AWAY"
wait "$first_pid" || e2e_fail "the first simulator failed"

# Away for a while: the keys still work (T shows the telemetry page, still
# blank with no satellite heard; R brings the console back).
sleep 1
e2e_send t
for _ in $(seq 100); do [[ $(e2e_row 25) != *"D = Toggle Dump"* ]] && break; sleep 0.1; done
[[ $(e2e_row 25) != *"D = Toggle Dump"* ]] || e2e_fail "T did not show the telemetry page"
e2e_send r
e2e_wait_row 25 "D = Toggle Dump"

"$simulator" --link second.link --log second.log --frames after.kiss >/dev/null &
second_pid=$!
e2e_wait_for_file second.link
ln -sfn "$(cat second.link)" ttyTNC
e2e_wait_for "AFTER THE LINE CAME BACK"

e2e_quit n
e2e_expect_exit 0
heard=$(awk '{ printf "%s ", $2 }' second.log)
[[ $heard == "c0 c0 05 00 c0 0d 0d c0 c0 c0 ff c0 " ]] || e2e_fail "the second TNC heard: $heard"
echo "PASS"
