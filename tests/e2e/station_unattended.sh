#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorven-station from a station file, with no terminal, against the TNC
# simulator over TCP, a SiDS server of the test's own and a KISS client:
# every frame reaches the client byte for byte, the day's capture is the
# bytes sent with one index line per FEND, the archive holds every frame,
# and a server that refuses everything (503) until the station has been
# restarted still gets every frame with the station's fields, but for the
# one it answers 400, which is posted once and not again. The log tells
# the link lost and restored, the server away, a wrong station file at
# SIGHUP. SIGTERM ends each run with status 0 (the time it took is printed,
# not judged).
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/station.bash"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
exporter=$QUORVEN_BIN/tools/quorven-export
[[ -x $simulator && -x $station ]] || e2e_skip "the simulator or quorven-station is not built"

cd "$E2E_WORK"
cp "$QUORVEN_SOURCE/examples/demo-pass.kiss" sent.kiss

"$simulator" --tcp 0 --link sim.link --frames sent.kiss --on-signal --rate 0 >/dev/null &
simulator_pid=$!
pids+=("$simulator_pid")
start_sids_server
e2e_wait_for_file sim.link
kiss_port=$(e2e_free_port)

write_station_file "kiss:$(cat sim.link)" "$kiss_port" "$(cat sids/port)"

echo refuse > sids/mode
start_station
logged "started, version" || e2e_fail "no start line"
grep -q "Serial Port\|TNC in KISS mode" station.err && e2e_fail "the configuration report went to the log"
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
# The TNC program goes away and comes back on its port.
kill "$simulator_pid"
wait "$simulator_pid" 2>/dev/null || true
until_true "the link lost in the log" logged "link lost: tcp:127.0.0.1:[0-9]*, retrying"
sim_port=$(cat sim.link)
"$simulator" --tcp "${sim_port##*:}" --frames sent.kiss --on-signal --rate 0 >/dev/null &
simulator_pid=$!
pids+=("$simulator_pid")
until_true "the link restored in the log" logged "link restored"
stop_station
[[ ! -s station.out ]] || e2e_fail "the station wrote to standard output: $(cat station.out)"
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

# SIGHUP reads the station file again; a wrong one changes nothing.
cp station.toml good.toml
sed -i 's/^callsign = .*/callsign = "N0CALL"\ncallsing = "N1CALL"/' station.toml
kill -HUP "$station_pid"
until_true "the refusal of a wrong station file" \
  logged "station file not read again: station.toml:4: unknown key callsing in \[station\]; going on as before"
cp good.toml station.toml
kill -HUP "$station_pid"
until_true "the station file read again" logged "station file read again: station.toml"
# A part taken up only at the start is told of, and waits for the next one.
sed -i 's/^name = .*/name = "elsewhere"/' station.toml
kill -HUP "$station_pid"
until_true "the name left for the next start" logged "station file read again: its TNC, records, archive, name, KISS server and forward urls change at the next start"
cp good.toml station.toml
stop_station
"$python" "$here/station_check.py" posts sids/posts.jsonl expected.txt "$refused" || e2e_fail "the posts"
grep -q "stopped: 0 frames, 0 waiting" station.err || e2e_fail "frames wait still: $(grep stopped: station.err)"
[[ $(grep -c "forward refused" station.err) -eq 1 ]] || e2e_fail "the refusal was logged more than once"
# quorven-archive takes the archive and the station from the same file, when
# its environment names neither.
mkdir -p config/quorven
cp station.toml config/quorven/station.toml
passes=$(env -u QUORVEN_ARCHIVE -u QUORVEN_STATION XDG_CONFIG_HOME=$E2E_WORK/config \
  "$QUORVEN_BIN/tools/quorven-archive" passes) || e2e_fail "quorven-archive passes failed"
grep -qE "^ +1 +home +DOVE " <<< "$passes" || e2e_fail "quorven-archive did not read the station's archive: $passes"
# A wrong station file at the start: one message naming its line, status 2.
printf '[station]\nname = "home"\nlatitude = 100\nlongitude = 0\n' > wrong.toml
status=0
"$station" --config wrong.toml </dev/null >wrong.out 2>wrong.err || status=$?
[[ $status -eq 2 ]] || e2e_fail "a wrong station file ended the station with status $status"
[[ $(cat wrong.err) == "quorven-station: wrong.toml:3: latitude must be a number from -90 to 90" ]] \
  || e2e_fail "a wrong station file was told as: $(cat wrong.err)"
echo "PASS"
