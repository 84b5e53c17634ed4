#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's costs as an operator meets them, measured on the real
# binary in a real terminal (a private tmux server, 80x25):
#
#   idle    CPU used over IDLE_SECONDS (10) with no key and no byte, in D
#           mode and in the default mode, against a TNC that sends nothing
#   memory  peak resident memory (VmHWM) over the whole demonstration pass,
#           sent over loopback TCP as fast as the program takes it
#   peer    two KISS floods over loopback TCP, each to the program (its
#           device named with "kiss:", as kissutil expects the TNC in KISS
#           mode already) and to direwolf's kissutil, each printing in its
#           own 80x25 pane of its own tmux server, one after the other in
#           this one run: frames a second shown, and CPU per frame of the
#           program alone and with its tmux server, which does the
#           terminal's work; then the program's figures beside kissutil's.
#           The telemetry flood: FLOOD_FRAMES telemetry frames of 71 bytes
#           (100,000 unless told) and a last frame, to the program in D
#           mode and in the default mode. The work-equal flood: TEXT_FRAMES
#           printable frames (1,000,000 unless told) whose texts all differ,
#           so each program has a line of its own to print for every frame,
#           to the program in D mode
#
#   bench/system.sh [--smoke] [idle|memory|peer]...   (all three unless told)
#
# QUORVEN_BIN names the build directory (build/dev unless told); a Release
# build gives the figures of bench/README.md. --smoke makes every part
# short and small, for the test run that proves the script works. CPU comes
# from /proc/PID/stat (all threads, in clock ticks); times from date
# +%s.%N, the end of a flood being seen by polling the pane every 20 ms.
# Every flood is bounded in frames and every wait in time. Exit status 77:
# tmux or the programs are missing.
set -euo pipefail

smoke=0
parts=()
for argument in "$@"; do
  case $argument in
    --smoke) smoke=1 ;;
    idle | memory | peer) parts+=("$argument") ;;
    *) echo "usage: $0 [--smoke] [idle|memory|peer]..." >&2; exit 2 ;;
  esac
done
[[ ${#parts[@]} -gt 0 ]] || parts=(idle memory peer)

source "$(cd "$(dirname "$0")" && pwd)/../tests/e2e/lib.sh"

QUORVEN_BIN=$(cd "$QUORVEN_BIN" && pwd)
simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
quorven=$QUORVEN_BIN/quorven
for program in "$simulator" "$maker" "$quorven"; do
  [[ -x $program ]] || e2e_skip "$program is not built"
done
examples=$QUORVEN_SOURCE/examples

if ((smoke)); then
  IDLE_SECONDS=1
  FLOOD_FRAMES=1000
  TEXT_FRAMES=1000
else
  IDLE_SECONDS=${IDLE_SECONDS:-10}
  FLOOD_FRAMES=${FLOOD_FRAMES:-100000}
  TEXT_FRAMES=${TEXT_FRAMES:-1000000}
fi
E2E_TIMEOUT=${E2E_TIMEOUT:-120}
ticks_per_second=$(getconf CLK_TCK)

cd "$E2E_WORK"
cp "$examples"/[A-Z]* .  # the six satellites' files
simulator_pid=
trap 'stop_simulator; e2e_cleanup' EXIT

stop_simulator() {
  if [[ -n $simulator_pid ]]; then
    kill "$simulator_pid" 2>/dev/null || true
    wait "$simulator_pid" 2>/dev/null || true
  fi
  simulator_pid=
}

# start_simulator NAME ARG...: a TNC simulator whose device name ends up in
# $device.
start_simulator() {
  local name=$1
  shift
  rm -f "$name.link"
  "$simulator" --link "$name.link" "$@" >/dev/null &
  simulator_pid=$!
  for _ in $(seq 100); do [[ -f $name.link ]] && break; sleep 0.05; done
  [[ -f $name.link ]] || e2e_fail "the simulator did not name its line"
  device=$(cat "$name.link")
}

program_pid() { cat "$E2E_WORK/pid"; }

# The process of the tmux server that runs the panes: the terminal.
terminal_pid() { e2e_tmux display-message -p '#{pid}'; }

# CPU of a process so far, all its threads, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }

now() { date +%s.%N; }

# The program started against $device, its menu drawn. ARG... are its own.
start_program() {
  e2e_tmux kill-server 2>/dev/null || true
  e2e_start "$E2E_WORK" QUORVEN_COM1="$device" -- "$quorven" "$@" /B1 /R1
  e2e_wait_for "D = Toggle Dump"
}

# A TNC named with "kiss:" is left in KISS mode without a question.
quit_program() {
  e2e_send q
  if [[ $device != kiss:* ]]; then
    e2e_wait_for "Do you wish to stay in kiss mode"
    e2e_send y
  fi
  e2e_wait_exit
  e2e_tmux kill-server 2>/dev/null || true
}

# until_screen_shows TEXT SESSION: polls the pane every 20 ms.
until_screen_shows() {
  local text=$1 session=$2 deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_tmux capture-pane -p -t "$session" | grep -qF -- "$text"; do
    ((SECONDS < deadline)) || e2e_fail "\"$text\" did not appear in $session"
    sleep 0.02
  done
}

measure_idle() {
  local mode=$1
  shift
  start_simulator idle
  start_program "$@"
  sleep 1  # the start-up's last drain and the first present are over
  local pid before after
  pid=$(program_pid)
  before=$(cpu_ticks "$pid")
  sleep "$IDLE_SECONDS"
  after=$(cpu_ticks "$pid")
  quit_program
  stop_simulator
  awk -v mode="$mode" -v t=$((after - before)) -v hz="$ticks_per_second" -v s="$IDLE_SECONDS" \
    'BEGIN { printf "idle %-7s: %.2f s of CPU in %d s = %.2f%% of one core\n", mode, t / hz, s, 100 * t / hz / s }'
}

measure_memory() {
  # The pass comes once the start-up has drained the line.
  start_simulator memory --tcp 0 --frames "$examples/demo-pass.kiss" --rate 0 --after-kiss --wait 1500
  start_program
  # The pass's last frame is LUSAT's WOD; its count stands on the console
  # behind the sender's call.
  local last
  last=$(grep -c '^frame LUSAT-1>WOD' "$examples/demo-pass.txt")
  e2e_wait_for "LUSATWOD Rx: $last"
  local peak
  peak=$(awk '/^VmHWM/ { print $2 }' "/proc/$(program_pid)/status")
  quit_program
  stop_simulator
  awk -v kb="$peak" 'BEGIN { printf "memory: peak resident %.1f MB during the demonstration pass = %.2f of the 10 MB goal\n", kb / 1024, kb / 1024 / 10 }'
}

# The flood: FLOOD_FRAMES telemetry frames of PACSAT (100,000 unless
# told), each 71 bytes on the line (two FENDs, the command byte, 16 bytes
# of addresses, control and PID, four information bytes and 24 channel
# pairs), the readings moving from frame to frame; then one frame that
# says it is over. No reading is a FEND or a FESC, so none is escaped and
# every frame keeps its length.
make_flood() {
  awk -v n="$FLOOD_FRAMES" 'BEGIN {
    for (f = 0; f < n; f++) {
      line = sprintf("frame PACSAT-1>TLM-1; info 00 00 2A %02X", f % 128)
      for (c = 0; c < 24; c++) {
        v = (f * 7 + c * 37) % 190 + 1  # 01..BE: never C0 nor DB
        line = line sprintf(" %02X %02X", c, v)
      }
      print line
    }
    print "frame Q9END>CQ; info \"End of flood\\r\""
  }' > flood.txt
  "$maker" flood.txt flood.kiss || e2e_fail "the capture maker failed"
  flood_frames=$(grep -c '^frame ' flood.txt)
}

# The work-equal flood: TEXT_FRAMES UI frames of printable text, each
# naming its number, so no two print the same line; then the same last
# frame.
make_text_flood() {
  awk -v n="$TEXT_FRAMES" 'BEGIN {
    for (f = 1; f <= n; f++)
      printf "frame Q9FLD-%d>CQ; info \"Text %07d of the work-equal flood, every one of them its own.\\r\"\n", f % 16, f
    print "frame Q9END>CQ; info \"End of flood\\r\""
  }' > text.txt
  "$maker" text.txt text.kiss || e2e_fail "the capture maker failed"
  text_frames=$(grep -c '^frame ' text.txt)
}

# report TAG NAME FRAMES SECONDS TICKS TERMINAL_TICKS: the figures, kept
# as rate_TAG, cpu_TAG and cpu_TAG_terminal (us a frame, the program alone
# and with its terminal) for the ratios.
report() {
  local figures
  figures=$(awk -v n="$3" -v s="$4" -v t="$5" -v u="$6" -v hz="$ticks_per_second" \
    'BEGIN { printf "%.6f %.6f %.6f", n / s, 1e6 * t / hz / n, 1e6 * (t + u) / hz / n }')
  read -r "rate_${1//-/_}" "cpu_${1//-/_}" "cpu_${1//-/_}_terminal" <<< "$figures"
  awk -v name="$2" -v n="$3" -v s="$4" -v t="$5" -v u="$6" -v hz="$ticks_per_second" \
    'BEGIN { printf "peer %-22s: %d frames shown in %.2f s = %.0f frames/s, CPU %.2f s = %.2f us a frame, with its terminal %.2f s = %.2f us a frame\n",
             name, n, s, n / s, t / hz, 1e6 * t / hz / n, (t + u) / hz, 1e6 * (t + u) / hz / n }'
}

# report_ratios QUORVEN_TAG KISSUTIL_TAG FLOOD GOALS: the program's figures
# beside kissutil's, from this run; GOALS are the three limits, "-" for none.
report_ratios() {
  local q=${1//-/_} k=${2//-/_}
  local qc=cpu_$q kc=cpu_$k qt=cpu_${q}_terminal kt=cpu_${k}_terminal qr=rate_$q kr=rate_$k
  awk -v qc="${!qc}" -v kc="${!kc}" -v qt="${!qt}" -v kt="${!kt}" -v qr="${!qr}" -v kr="${!kr}" -v flood="$3" \
    -v goals="$4" 'BEGIN {
    split(goals, g, " ")
    printf "peer ratio, %s: CPU a frame with the terminal, quorven D mode beside kissutil: %s (goal: at most %s)\n", flood, r(qt, kt), g[1]
    printf "peer ratio, %s: CPU a frame, quorven D mode beside kissutil: %s (goal: at most %s)\n", flood, r(qc, kc), g[2]
    printf "peer ratio, %s: frames/s shown, quorven D mode beside kissutil: %s (goal: at least %s)\n", flood, r(qr, kr), g[3]
  }
  # A flood too short for a clock tick of CPU has no ratio.
  function r(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "none" }'
}

# The program with its raw capture on, so the bytes it took from the line
# can be compared with the flood: the same bytes, nothing lost.
flood_program() {
  local tag=$1 name=$2 flood=$3 frames=$4
  shift 4
  start_simulator "$tag" --tcp 0 --frames "$flood" --rate 0 --on-signal
  device=kiss:$device
  start_program "$@"
  e2e_tmux pipe-pane -t quorven "cat > $E2E_WORK/$tag.out"
  e2e_send d
  e2e_wait_for "Input raw data dump file:"
  rm -f "$tag.cap"
  e2e_type "$tag.cap"
  e2e_send Enter
  e2e_wait_for "> DISK"
  local pid terminal before terminal_before start finish after terminal_after
  pid=$(program_pid)
  terminal=$(terminal_pid)
  before=$(cpu_ticks "$pid")
  terminal_before=$(cpu_ticks "$terminal")
  start=$(now)
  kill -USR1 "$simulator_pid"
  until_screen_shows "End of flood" quorven
  finish=$(now)
  after=$(cpu_ticks "$pid")
  terminal_after=$(cpu_ticks "$terminal")
  e2e_send d  # capture off: the file is closed
  sleep 0.2
  quit_program
  stop_simulator
  cmp -s "$tag.cap" "$flood" || e2e_fail "$name: the program did not take every byte of the flood"
  echo "peer $name: the capture is the flood's $(stat -c %s "$flood") bytes, byte for byte"
  report "$tag" "$name" "$frames" "$(awk -v a="$start" -v b="$finish" 'BEGIN { print b - a }')" \
    $((after - before)) $((terminal_after - terminal_before))
}

# kissutil, a KISS TCP client, prints one line a frame; what the pane was
# sent is kept, as the program's is, so the frames it showed can be
# counted.
flood_kissutil() {
  local tag=$1 flood=$2
  start_simulator "$tag" --tcp 0 --frames "$flood" --rate 0 --on-signal
  e2e_tmux kill-server 2>/dev/null || true
  local port=${device##*:}
  e2e_tmux -f "$E2E_WORK/tmux.conf" new-session -d -s peer -x 80 -y 25 \
    "exec kissutil -h 127.0.0.1 -p $port" || e2e_fail "tmux could not start kissutil"
  e2e_tmux pipe-pane -t peer "cat > $E2E_WORK/$tag.out"
  local pid terminal connected=0
  pid=$(e2e_tmux display-message -p -t peer '#{pane_pid}')
  terminal=$(terminal_pid)
  # Connected once the simulator's TCP port has a peer; the simulator
  # sends only to a connection it has.
  for _ in $(seq 100); do
    if ss -Htn state established "( sport = :$port )" | grep -q .; then connected=1; break; fi
    sleep 0.05
  done
  ((connected)) || e2e_fail "kissutil did not connect"
  local before terminal_before start finish after terminal_after shown
  before=$(cpu_ticks "$pid")
  terminal_before=$(cpu_ticks "$terminal")
  start=$(now)
  kill -USR1 "$simulator_pid"
  until_screen_shows "End of flood" peer
  finish=$(now)
  after=$(cpu_ticks "$pid")
  terminal_after=$(cpu_ticks "$terminal")
  sleep 0.2
  shown=$(grep -c '^\[0\] ' "$E2E_WORK/$tag.out" || true)
  e2e_tmux kill-server 2>/dev/null || true
  stop_simulator
  report "$tag" "kissutil${tag#kissutil}" "$shown" "$(awk -v a="$start" -v b="$finish" 'BEGIN { print b - a }')" \
    $((after - before)) $((terminal_after - terminal_before))
}

echo "machine: $(nproc) cores, $(uname -m), load $(cut -d' ' -f1-3 /proc/loadavg)"
for part in "${parts[@]}"; do
  case $part in
    idle)
      measure_idle "D mode" D
      measure_idle default
      ;;
    memory) measure_memory ;;
    peer)
      make_flood
      echo "peer telemetry flood: $flood_frames frames, $(stat -c %s flood.kiss) bytes"
      # A telemetry frame is 71 bytes on the line, the flood's last frame
      # its own length.
      last_frame=$(($(stat -c %s flood.kiss) - 71 * (flood_frames - 1)))
      ((last_frame > 0 && last_frame < 71)) || e2e_fail "the flood's frames are not 71 bytes each"
      flood_program d-mode "quorven D mode" flood.kiss "$flood_frames" D
      flood_program default "quorven default" flood.kiss "$flood_frames"
      make_text_flood
      echo "peer work-equal flood: $text_frames frames, $(stat -c %s text.kiss) bytes"
      flood_program text-d-mode "quorven D mode, text" text.kiss "$text_frames" D
      if command -v kissutil >/dev/null 2>&1; then
        flood_kissutil kissutil flood.kiss
        flood_kissutil kissutil-text text.kiss
        report_ratios d-mode kissutil "telemetry flood" "- 0.6 1.5"
        report_ratios text-d-mode kissutil-text "work-equal flood" "0.25 0.5 2"
      else
        echo "peer kissutil: not installed (Debian package direwolf), left out"
      fi
      ;;
  esac
done
