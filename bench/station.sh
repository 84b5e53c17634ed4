#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorven-station under a flood, with a viewer and a forward target:
# FLOOD_FRAMES telemetry frames of PACSAT (10,000 unless told; PACSAT has a
# NORAD number, so every frame is forwarded) over loopback TCP from the TNC
# simulator as fast as the station takes them, with quorven D in tmux on
# the station's KISS port and the tests' SiDS server as the forward target.
# Then the same flood straight to quorven D, for its CPU a frame.
#
# Printed: the station's CPU a frame (all its threads: reception, capture,
# archive writer, sender) beside quorven's, the time until the viewer shows
# the last frame and until the last frame is forwarded. Nothing is lost:
# the day's capture is the flood, the viewer shows its last frame, the
# archive holds every frame and the server has taken every one.
#
#   bench/station.sh [--smoke]
#
# QUORVEN_BIN names the build directory (build/dev unless told); a Release
# build gives the figures of bench/README.md. CPU comes from /proc/PID/stat
# in clock ticks. Exit status 77: tmux or the programs are missing.
set -euo pipefail

smoke=0
[[ ${1:-} == --smoke ]] && smoke=1
source "$(cd "$(dirname "$0")" && pwd)/../tests/e2e/lib.sh"
source "$QUORVEN_SOURCE/tests/e2e/station.bash"

# Waits, closely, for the pane to show the flood's last frame.
flood_shown() {
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen | grep -qF "End of flood"; do
    ((SECONDS < deadline)) || e2e_fail "$1 did not show the flood's end"
    sleep 0.02
  done
}
QUORVEN_BIN=$(cd "$QUORVEN_BIN" && pwd)
station=$QUORVEN_BIN/tools/quorven-station
simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
quorven=$QUORVEN_BIN/quorven
for program in "$simulator" "$maker" "$quorven" "$station"; do
  [[ -x $program ]] || e2e_skip "$program is not built"
done
if ((smoke)); then FLOOD_FRAMES=500; else FLOOD_FRAMES=${FLOOD_FRAMES:-10000}; fi
E2E_TIMEOUT=${E2E_TIMEOUT:-600}
ticks_per_second=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
now() { date +%s.%N; }

cd "$E2E_WORK"
[[ -n ${STATION_BENCH_KEEP:-} ]] && trap 'kill "${pids[@]}" 2>/dev/null || true; cp -r "$E2E_WORK" "$STATION_BENCH_KEEP"; e2e_cleanup' EXIT
awk -v n="$FLOOD_FRAMES" 'BEGIN {
  for (f = 0; f < n; f++) {
    line = sprintf("frame PACSAT-1>TLM-1; info 00 00 2A %02X", f % 128)
    for (c = 0; c < 24; c++) line = line sprintf(" %02X %02X", c, (f * 7 + c * 37) % 190 + 1)
    print line
  }
  print "frame Q9END>CQ; info \"End of flood\\r\""
}' > flood.txt
"$maker" flood.txt flood.kiss || e2e_fail "the capture maker failed"
frames=$((FLOOD_FRAMES + 1))

"$simulator" --tcp 0 --link sim.link --frames flood.kiss --rate 0 --on-signal >/dev/null &
simulator_pid=$!
pids+=("$simulator_pid")
e2e_wait_for_file sim.link
start_sids_server
kiss_port=$(e2e_free_port)
write_station_file "kiss:$(cat sim.link)" "$kiss_port" "$(cat sids/port)"
start_station
e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:tcp:127.0.0.1:$kiss_port" QUORVEN_SATELLITES="$QUORVEN_SOURCE/examples" \
  -- "$quorven" D
e2e_wait_for "D = Toggle Dump"
until_true "the viewer at the station" logged "KISS client come: "

before=$(cpu_ticks "$station_pid")
viewer_before=$(cpu_ticks "$(cat "$E2E_WORK/pid")")
start=$(now)
kill -USR1 "$simulator_pid"
capture=records/$(date -u +%F).kiss
until_true "the day's capture to hold the flood" size_is "$capture" "$(stat -c %s flood.kiss)"
captured=$(now)
flood_shown "the viewer"
shown=$(now)
viewer_after=$(cpu_ticks "$(cat "$E2E_WORK/pid")")
until_true "every frame forwarded" posted 201 "$FLOOD_FRAMES"
forwarded=$(now)
after=$(cpu_ticks "$station_pid")
# Each thread's share, in the order they were started: the main flow, the
# line's reader, the archive's writer, the forward target's sender.
threads=$(for task in $(ls "/proc/$station_pid/task" | sort -n); do
  awk '{ print $14 + $15 }' "/proc/$station_pid/task/$task/stat"
done | tr '\n' ' ')
e2e_send q
e2e_wait_exit
e2e_tmux kill-server
rm -f "$E2E_WORK/status"
stop_station
cmp -s "$capture" flood.kiss || e2e_fail "the day's capture is not the flood"
"$python" "$here/station_check.py" archive archive.sqlite "$frames" home || e2e_fail "the archive lost frames"

# quorven D straight on the TNC, the same flood.
e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:$(cat sim.link)" QUORVEN_SATELLITES="$QUORVEN_SOURCE/examples" \
  -- "$quorven" D
e2e_wait_for "D = Toggle Dump"
sleep 0.5
quorven_before=$(cpu_ticks "$(cat "$E2E_WORK/pid")")
direct_start=$(now)
kill -USR1 "$simulator_pid"
flood_shown quorven
direct_shown=$(now)
quorven_after=$(cpu_ticks "$(cat "$E2E_WORK/pid")")
e2e_send q
e2e_wait_exit

awk -v n="$frames" -v hz="$ticks_per_second" -v st=$((after - before)) -v vt=$((viewer_after - viewer_before)) \
  -v qt=$((quorven_after - quorven_before)) -v s="$start" -v c="$captured" -v w="$shown" -v f="$forwarded" \
  -v ds="$direct_start" -v dw="$direct_shown" 'BEGIN {
  printf "station flood: %d frames, captured in %.2f s, shown by the viewer in %.2f s, all forwarded in %.2f s\n",
         n, c - s, w - s, f - s
  printf "station CPU %.2f s = %.2f us a frame (reception, capture, archive, forwarding, serving)\n",
         st / hz, 1e6 * st / hz / n
  printf "viewer quorven D on the KISS port: CPU %.2f us a frame\n", 1e6 * vt / hz / n
  printf "quorven D on the TNC: shown in %.2f s, CPU %.2f us a frame\n", dw - ds, 1e6 * qt / hz / n
  if (qt > 0) printf "station beside quorven, CPU a frame: %.2f\n", st / qt
}'
awk -v n="$frames" -v hz="$ticks_per_second" -v t="$threads" 'BEGIN {
  split("main-flow line-reader archive-writer forward-sender", name, " ")
  count = split(t, ticks, " ")
  for (i = 1; i <= count; i++) printf "station thread %s: %.2f us a frame\n", (i in name ? name[i] : i), 1e6 * ticks[i] / hz / n
}'
