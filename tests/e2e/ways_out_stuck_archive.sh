#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A way out while the live archive's writer is held up: another program
# keeps the archive file locked, so the writer waits on it. SIGTERM must
# still close the capture, its time index and the terminal within the
# second, before the writer gets its grace: a SIGKILL one second after the
# SIGTERM (an impatient service manager) finds the capture equal to the
# bytes sent, an index entry for each of its FENDs and the terminal as the
# shell handed it over. Left to end by itself, the program takes the
# writer's grace after that (the time is printed, never judged) and says
# how many frames it could not write.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"
command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed"

simulator_pid=
locker_pid=
trap 'kill $simulator_pid $locker_pid 2>/dev/null || true; e2e_cleanup' EXIT
cd "$E2E_WORK"

cat > check.py <<'CHECK'
import sys
data = open(sys.argv[1], "rb").read()
lines = open(sys.argv[2], "rb").read().decode("ascii").split("\n")
entries = [int(line.split(" ")[0]) for line in lines[1:-1]]
fends = [offset for offset, byte in enumerate(data) if byte == 0xC0]
if entries != fends:
    sys.exit("%d index entries for %d FENDs, the last at %r of %d bytes" % (len(entries), len(fends), entries[-1:], len(data)))
CHECK

# The lock another connection holds for as long as the test runs.
cat > lock.py <<'LOCK'
import sqlite3, sys, time
connection = sqlite3.connect(sys.argv[1], isolation_level=None)
connection.execute("PRAGMA journal_mode=WAL")
connection.execute("BEGIN EXCLUSIVE")
connection.execute("CREATE TABLE held (x)")
open(sys.argv[2], "w").close()
time.sleep(600)
LOCK
python3 lock.py archive.sqlite locked &
locker_pid=$!
e2e_wait_for_file locked

{
  for i in $(seq 1 30); do echo "frame G0ABC>CQ; info \"FRAME $i \" C0 DB \"\\r\""; done
  echo 'frame G0ABC>CQ; info "LAST FRAME\r"'
} > frames.txt
"$maker" frames.txt frames.kiss || e2e_fail "the capture maker failed"
# way_out NAME: one run, ended by SIGTERM and then, for "killed", SIGKILL
# a second later; "patient" waits for the end instead.
way_out() {
  local way=$1 dir=$E2E_WORK/$1 start end
  mkdir -p "$dir"
  cd "$dir"
  "$simulator" --link link --frames ../frames.kiss --on-signal --rate 2000 >/dev/null &
  simulator_pid=$!
  e2e_wait_for_file link
  e2e_start "$dir" QUORVEN_COM1="$(cat link)" QUORVEN_ARCHIVE="$E2E_WORK/archive.sqlite" -- \
    "$QUORVEN_BIN/quorven" /B1 /R1
  e2e_wait_for "D = Toggle Dump"
  e2e_capture_on pass.raw
  kill -USR1 "$simulator_pid"
  e2e_wait_for "LAST FRAME"

  start=$(date +%s%N)
  e2e_signal TERM
  if [[ $way == killed ]]; then
    sleep 1
    kill -KILL "$(cat "$E2E_WORK/pid")" 2>/dev/null || true
    e2e_wait_exit
  else
    # The writer's grace, with the file still locked: the frames it could
    # not write are counted at the end.
    e2e_expect_exit $((128 + 15))
    end=$(date +%s%N)
    echo "$way: ended $(((end - start) / 1000000)) ms after SIGTERM, the writer's grace included"
    e2e_wait_for "frames were not written to the archive"
  fi
  e2e_expect_terminal_restored
  cmp pass.raw ../frames.kiss || e2e_fail "$way: the capture is not the bytes sent"
  python3 ../check.py pass.raw pass.raw.times || e2e_fail "$way: the time index does not match the capture"
  kill "$simulator_pid"
  wait "$simulator_pid" 2>/dev/null || true
  simulator_pid=
  e2e_tmux kill-server
  cd "$E2E_WORK"
}

way_out killed
way_out patient
echo "PASS"
