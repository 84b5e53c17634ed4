#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The time index beside a capture, whole on every way out: Q, SIGTERM and
# SIGHUP. Each time the capture holds the bytes sent, and its index has one
# line for each FEND of the capture, at that FEND's offset, with a time of
# the run (UTC milliseconds between the start of the frames and the end).
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"
command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed"

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT

cat > "$E2E_WORK/check.py" <<'CHECK'
import sys
capture, index, low, high = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
data = open(capture, "rb").read()
lines = open(index, "rb").read().decode("ascii").split("\n")
header = "# quorven time index 1: capture offset of each FEND, UTC milliseconds of its arrival"
if lines[0] != header:
    sys.exit("the first line is %r" % lines[0])
if lines[-1] != "":
    sys.exit("the last line has no line end: %r" % lines[-1])
entries = [tuple(int(field) for field in line.split(" ")) for line in lines[1:-1]]
fends = [offset for offset, byte in enumerate(data) if byte == 0xC0]
if [offset for offset, _ in entries] != fends:
    sys.exit("%d entries for %d FENDs; first entries %r" % (len(entries), len(fends), entries[:4]))
times = [time for _, time in entries]
if times != sorted(times) or times[0] < low or times[-1] > high:
    sys.exit("times %d..%d outside the run %d..%d or out of order" % (times[0], times[-1], low, high))
print("%d FENDs, %d ms from the first to the last" % (len(fends), times[-1] - times[0]))
CHECK

now_ms() { echo $(( ${EPOCHREALTIME/./} / 1000 )); }

way_out() {
  local way=$1 dir=$E2E_WORK/$1
  mkdir -p "$dir"
  cd "$dir"
  {
    for i in $(seq 1 30); do echo "frame G0ABC>CQ; info \"FRAME $i \" C0 DB \"\\r\""; done
    echo 'frame G0ABC>CQ; info "LAST FRAME\r"'
  } > frames.txt
  "$maker" frames.txt frames.kiss || e2e_fail "$way: the capture maker failed"
  "$simulator" --link link --frames frames.kiss --on-signal --rate 2000 >/dev/null &
  simulator_pid=$!
  e2e_wait_for_file link
  e2e_start "$dir" QUORVEN_COM1="$(cat link)" -- "$QUORVEN_BIN/quorven" /B1 /R1
  e2e_wait_for "D = Toggle Dump"
  e2e_capture_on pass.raw
  local began
  began=$(now_ms)
  kill -USR1 "$simulator_pid"
  e2e_wait_for "LAST FRAME"
  case $way in
    quit) e2e_quit y; e2e_expect_exit 0 ;;
    sigterm) e2e_signal TERM; e2e_expect_exit $((128 + 15)) ;;
    sighup) e2e_signal HUP; e2e_expect_exit $((128 + 1)) ;;
  esac
  cmp pass.raw frames.kiss || e2e_fail "$way: the capture is not the bytes sent"
  python3 ../check.py pass.raw pass.raw.times "$began" "$(now_ms)" || e2e_fail "$way: the time index is wrong"
  kill "$simulator_pid"
  wait "$simulator_pid" 2>/dev/null || true
  e2e_tmux kill-server
}

for way in quit sigterm sighup; do way_out "$way"; done
echo "PASS"
