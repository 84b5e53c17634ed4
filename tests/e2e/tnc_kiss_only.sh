#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A TNC in KISS mode from power-on, named with kiss: in front of the device:
# the start-up sends it nothing and waits for nothing (the break and
# restart delays here would take over a minute, longer than any wait of
# this test), frames are shown, Q ends the program at once with nothing
# sent, and /T alone sends its one TXDELAY frame. A replay named so plays
# without waiting for a FEND.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
echo 'frame G0ABC>CQ; info "STRAIGHT INTO KISS\r"' | "$maker" - frames.kiss || e2e_fail "the capture maker failed"

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT

# run NAME EXPECTED_HEX [ARGUMENT...]: one session against a fresh simulator.
run() {
  local name=$1 expected=$2
  shift 2
  rm -f link heard.log
  "$simulator" --link link --log heard.log --frames frames.kiss --on-signal >/dev/null &
  simulator_pid=$!
  e2e_wait_for_file link
  local began=$EPOCHREALTIME
  e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:$(cat link)" -- "$QUORVEN_BIN/quorven" /B10 /R60 "$@"
  e2e_wait_for "D = Toggle Dump"
  echo "$name: the menu stood $(awk -v a="$began" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }') s after the start"
  kill -USR1 "$simulator_pid"
  e2e_wait_for "STRAIGHT INTO KISS"
  e2e_send q
  e2e_expect_exit 0
  e2e_expect_terminal_restored
  ! e2e_screen | grep -q "Do you wish to stay in kiss mode" || e2e_fail "$name: the stay-in-KISS prompt was shown"
  kill "$simulator_pid"
  wait "$simulator_pid" 2>/dev/null || true
  local heard
  heard=$(awk '{ printf "%s ", $2 }' heard.log)
  [[ $heard == "$expected" ]] || e2e_fail "$name: the TNC heard \"$heard\", not \"$expected\""
  e2e_tmux kill-server
}

run "no switch" ""
run "/T20" "c0 01 14 c0 " /T20

e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:replay:frames.kiss" -- "$QUORVEN_BIN/quorven"
e2e_wait_for "STRAIGHT INTO KISS"
e2e_send q
e2e_expect_exit 0
echo "PASS"
