#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorven as the viewer of a running station: the same pass, once to a
# quorven on the TNC itself and once through quorven-station's KISS port to
# `QUORVEN_COM1=kiss:tcp:127.0.0.1:PORT quorven D`, leaves the same console
# page and the same telemetry page.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/station.bash"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker && -x $station ]] || e2e_skip "the simulator, the capture maker or quorven-station is not built"

cd "$E2E_WORK"
# The first DOVE frames of the demonstration pass (text, telemetry, status,
# whole-orbit data), then a frame to wait for.
{ awk '/^frame DOVE/ && n++ < 40' "$QUORVEN_SOURCE/examples/demo-pass.txt"
  echo 'frame G0ABC>CQ; info "END OF THE PASS\r"'; } > pass.txt
"$maker" pass.txt pass.kiss || e2e_fail "the capture maker failed"
"$simulator" --tcp 0 --link sim.link --frames pass.kiss --on-signal --rate 0 >/dev/null &
simulator_pid=$!
pids+=("$simulator_pid")
e2e_wait_for_file sim.link

# pages NAME: the console page and the telemetry page of the viewer running.
pages() {
  e2e_wait_for "END OF THE PASS"
  e2e_screen > "$1.console"
  e2e_send t
  sleep 0.5
  e2e_screen > "$1.telemetry"
  e2e_send r
  sleep 0.5
}

e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:$(cat sim.link)" QUORVEN_SATELLITES="$QUORVEN_SOURCE/examples" \
  -- "$QUORVEN_BIN/quorven" D
e2e_wait_for "D = Toggle Dump"
kill -USR1 "$simulator_pid"
pages direct
e2e_send q
e2e_wait_exit
e2e_tmux kill-server
rm -f "$E2E_WORK/status"

kiss_port=$(e2e_free_port)
write_station_file "kiss:$(cat sim.link)" "$kiss_port" 9
sed -i '/^\[\[forward\]\]/,$d' station.toml
start_station
e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:tcp:127.0.0.1:$kiss_port" QUORVEN_SATELLITES="$QUORVEN_SOURCE/examples" \
  -- "$QUORVEN_BIN/quorven" D
e2e_wait_for "D = Toggle Dump"
until_true "the viewer at the station" logged "KISS client come: "
kill -USR1 "$simulator_pid"
pages viewer
e2e_send q
e2e_wait_exit
stop_station

for page in console telemetry; do
  diff direct.$page viewer.$page || e2e_fail "the $page page differs between the TNC and the station's KISS port"
done
grep -q "DOVE-1>STATUS-0" direct.console || e2e_fail "the console page shows no frame: $(cat direct.console)"
grep -q "[0-9]" direct.telemetry || e2e_fail "the telemetry page shows nothing"
echo "PASS"
