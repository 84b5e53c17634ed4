#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorven-station from a station file, with no terminal, against the TNC
# simulator over TCP, a SiDS server of the test's own and a KISS client:
# every frame reaches the client byte for byte, the day's capture is the
# bytes sent with one index line per FEND, the archive holds every frame,
# and a server that refuses everything (503) until the station has been
# restarted still gets every frame with the station's fields, but for the
# one it answers 400, which is posted once and not again. SIGTERM ends each
# run with status 0 (the time it took is printed, not judged).
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
station=$QUORVEN_BIN/tools/quorven-station
exporter=$QUORVEN_BIN/tools/quorven-export
[[ -x $simulator && -x $station ]] || e2e_skip "the simulator or quorven-station is not built"
python=/usr/bin/python3
[[ -x $python ]] || python=python3
here=$QUORVEN_SOURCE/tests/e2e

cd "$E2E_WORK"
cp "$QUORVEN_SOURCE/examples/demo-pass.kiss" sent.kiss
mkdir sids
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT

# until COMMAND succeeds, or the test fails after E2E_TIMEOUT seconds
until_true() {
  local what=$1
  shift
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until "$@"; do
    ((SECONDS < deadline)) || e2e_fail "waited in vain for $what"
    sleep 0.1
  done
}
size_is() { [[ -f $1 && $(stat -c %s "$1") -eq $2 ]]; }
logged() { grep -q -- "$1" station.err 2>/dev/null; }
posted() { [[ $(grep -c "\"status\": $1" sids/posts.jsonl 2>/dev/null) -ge $2 ]]; }

"$simulator" --tcp 0 --link sim.link --frames sent.kiss --on-signal --rate 0 >/dev/null &
simulator_pid=$!
pids+=("$simulator_pid")
(cd sids && exec "$python" "$here/sids_server.py") &
pids+=($!)
e2e_wait_for_file sim.link
e2e_wait_for_file sids/port
kiss_port=$("$python" -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

cat > station.toml <<TOML
[station]
name = "home"            # the archive's station name
callsign = "N0CALL"      # the SiDS source
latitude = 48.137        # degrees, north positive
longitude = -11.575      # degrees, east positive

[tnc]
device = "kiss:$(cat sim.link)"
line = "COM1:9600,N,8,1"

[records]
directory = "$E2E_WORK/records"
archive = "$E2E_WORK/archive.sqlite"
satellites = "$QUORVEN_SOURCE/examples"

[serve]
kiss = "127.0.0.1:$kiss_port"

[[forward]]
url = "http://127.0.0.1:$(cat sids/port)/api/telemetry/"
norad = { PACSAT = 20439, DOVE = 20440, WEBER = 20441, LUSAT = 20442, ITMSAT = 22826 }
TOML

# No terminal: a session of its own, nothing on standard input.
start_station() {
  : > station.err
  setsid "$station" --config station.toml </dev/null >station.out 2>station.err &
  station_pid=$!
  pids+=("$station_pid")
  until_true "the station to start" logged "day's capture opened"
}
stop_station() {
  local began=$(date +%s%N) status=0
  kill -TERM "$station_pid"
  wait "$station_pid" || status=$?
  echo "quorven-station ended $(( ($(date +%s%N) - began) / 1000000 )) ms after SIGTERM, status $status"
  [[ $status -eq 0 ]] || { cat station.err >&2; e2e_fail "the station ended with status $status"; }
  logged "stopped:" || e2e_fail "no stop line in the log"
}

echo refuse > sids/mode
start_station
logged "started, version" || e2e_fail "no start line"
"$python" "$here/kiss_client.py" "$kiss_port" client.kiss &
pids+=($!)
until_true "the client to be seen" logged "KISS client come: 127.0.0.1:"

kill -USR1 "$simulator_pid"
capture=records/$(date -u +%F).kiss
until_true "the day's capture to hold every byte" size_is "$capture" "$(stat -c %s sent.kiss)"
until_true "the client to hold every byte" size_is client.kiss "$(stat -c %s sent.kiss)"
cmp sent.kiss "$capture" || e2e_fail "the day's capture is not the bytes sent"
cmp sent.kiss client.kiss || e2e_fail "the client was not sent the frames byte for byte"
until_true "the first refusal" posted 503 1
stop_station
"$python" "$here/station_check.py" index "$capture" || e2e_fail "the time index"
XDG_CONFIG_HOME=$E2E_WORK/none "$exporter" --jsonl -o export.jsonl --config "$QUORVEN_SOURCE/examples" sent.kiss \
  || e2e_fail "the export of the frames sent"
frames=$(wc -l < export.jsonl)
"$python" "$here/station_check.py" archive archive.sqlite "$frames" home || e2e_fail "the archive"
posted 201 1 && e2e_fail "a frame was taken while the server refused everything"
"$python" "$here/station_check.py" frames sent.kiss export.jsonl > expected.txt
[[ -s expected.txt ]] || e2e_fail "no frame of a satellite with a NORAD number"
waiting=$(wc -l < expected.txt)
grep -q "stopped: $frames frames, $waiting waiting for " station.err || e2e_fail "not every frame waits: $(grep stopped: station.err)"
grep -q "forward away: .*(answered 503)" station.err || e2e_fail "no forward-away line"

# The server takes frames now, but for one it answers 400.
refused=$(sed -n 7p expected.txt | cut -d' ' -f2)
echo "$refused" > sids/refuse-4xx
echo accept > sids/mode
start_station
logged "$waiting frames waiting from before" || e2e_fail "the queue was not found again"
until_true "every frame to be taken" posted 201 $((waiting - 1))
until_true "the refusal" posted 400 1
until_true "the refusal in the log" logged "forward refused: .* answered 400"
sleep 2  # a frame refused would be posted again within the first back-off
stop_station
"$python" "$here/station_check.py" posts sids/posts.jsonl expected.txt "$refused" || e2e_fail "the posts"
grep -q "stopped: 0 frames, 0 waiting" station.err || e2e_fail "frames wait still: $(grep stopped: station.err)"
[[ $(grep -c "forward refused" station.err) -eq 1 ]] || e2e_fail "the refusal was logged more than once"
echo "PASS"
