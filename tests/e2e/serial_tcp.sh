#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# KISS over TCP to a software TNC (the simulator listening on 127.0.0.1):
# the start-up bytes arrive over the connection, frames are shown, and when
# the TNC program is restarted the connection is made again in the
# background and frames go on arriving; Q with N reaches the new TNC.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
echo 'frame G0ABC>CQ; info "OVER THE FIRST CONNECTION\r"' > first.txt
echo 'frame G0ABC>CQ; info "OVER THE SECOND CONNECTION\r"' > second.txt
"$maker" first.txt first.kiss && "$maker" second.txt second.kiss || e2e_fail "the capture maker failed"

"$simulator" --tcp 0 --link first.link --log first.log --frames first.kiss --after-kiss --wait 500 \
  >/dev/null &
first_pid=$!
second_pid=
trap 'kill $first_pid $second_pid 2>/dev/null || true; e2e_cleanup' EXIT
e2e_wait_for_file first.link
device=$(cat first.link)
[[ $device == tcp:127.0.0.1:* ]] || e2e_fail "the simulator named $device"

e2e_start "$E2E_WORK" QUORVEN_COM1="$device" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "OVER THE FIRST CONNECTION"
heard=$(awk '{ printf "%s ", $2 }' first.log)
expected="03 4b 49 53 53 20 4f 4e 0d 0d 52 45 53 54 41 52 54 0d "
expected+="c0 c0 05 01 c0 c0 02 ff c0 c0 01 1e c0 c0 03 00 c0 "
[[ $heard == "$expected" ]] || e2e_fail "the TNC heard: $heard"

kill "$first_pid"
wait "$first_pid" || true
"$simulator" --tcp "${device##*:}" --link second.link --log second.log --frames second.kiss >/dev/null &
second_pid=$!
e2e_wait_for "OVER THE SECOND CONNECTION"

e2e_quit n
e2e_expect_exit 0
heard=$(awk '{ printf "%s ", $2 }' second.log)
[[ $heard == "c0 c0 05 00 c0 0d 0d c0 c0 c0 ff c0 " ]] || e2e_fail "the second TNC heard: $heard"
echo "PASS"
