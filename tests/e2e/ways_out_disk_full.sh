#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A disk that fills under the capture: the program runs under a file size
# limit of 4 KiB and the TNC sends three times as much. The first failed
# write stops the capture: it keeps the first 4 KiB exactly as sent and
# never goes on behind the hole, the status line says DISK FULL where
# " > DISK " stood, frames go on being shown, a new capture can be asked
# for, and Q ends the program normally with the terminal restored.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
cp "$QUORVEN_SOURCE"/examples/{PACSAT,PACSAT.CFG} .
{
  for i in $(seq 1 40); do
    echo "frame PACSAT-1>TIME-1; info \"PHT: uptime is 132/07:41:22.  Time is Sat May 21 09:05:07 1994\\r\""
    echo "frame PACSAT-1>QST; info \"BULLETIN $i \" \"-\"*200 \"\\r\""
  done
  echo 'frame Q1ABC>CQ; info "LAST FRAME PAST THE LIMIT\r"'
} > frames.txt
"$maker" frames.txt frames.kiss || e2e_fail "the capture maker failed"
limit=4096
(($(stat -c %s frames.kiss) > 3 * limit)) || e2e_fail "the capture is too small for the test"

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
"$simulator" --link link --frames frames.kiss --on-signal --rate 20000 >/dev/null &
simulator_pid=$!
for _ in $(seq 100); do [[ -f link ]] && break; sleep 0.05; done
[[ -f link ]] || e2e_fail "the simulator did not name its line"

# bash counts the limit in KiB.
e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" -- \
  bash -c 'ulimit -f '$((limit / 1024))' && exec "$0" "$@"' "$QUORVEN_BIN/quorven" T /B1 /R1
e2e_wait_for "D = Toggle Dump"
e2e_capture_on full.raw
kill -USR1 "$simulator_pid"
e2e_wait_for "LAST FRAME PAST THE LIMIT"

e2e_wait_row 25 "DISK FULL"
[[ $(e2e_row 25) != *"> DISK"* ]] || e2e_fail "the stopped capture still shows \" > DISK \""
[[ $(stat -c %s full.raw) == "$limit" ]] || e2e_fail "the capture holds $(stat -c %s full.raw) bytes"
cmp -n "$limit" full.raw frames.kiss || e2e_fail "the capture's bytes are not the first ones sent"

# A new capture, into a second file, which the full disk also refuses.
e2e_capture_on second.raw
e2e_quit y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS"
