#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorven-station on a real TNC that nobody here wrote: direwolf decodes
# AFSK audio of satellite frames (made by its own gen_packets).
#
# 1. On direwolf's KISS TCP port with the KISS-only start: the KISS client
#    is sent exactly what direwolf sent (the day's capture), one index line
#    per FEND, the archive holds every frame, the SiDS server gets each
#    frame's AX.25 bytes under its satellite's NORAD number (and not the
#    ground station's frame heard in between), and SIGTERM ends the station
#    with status 0.
# 2. On direwolf's pseudo-terminal, with the TNC start-up (the command
#    texts and the parameter frames, which direwolf passes over): the
#    frames still reach the client.
#
# Skipped where direwolf is not installed.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/station.bash"

command -v direwolf >/dev/null 2>&1 && command -v gen_packets >/dev/null 2>&1 \
  || e2e_skip "direwolf is not installed"
[[ -x $station ]] || e2e_skip "quorven-station is not built"

cd "$E2E_WORK"
frames=(
  "DOVE-1>QST:HELLO FROM DOVE THROUGH A SOUNDCARD TNC"
  "DOVE-1>QST:A SECOND FRAME FROM DOVE"
  "G0ABC>CQ:A GROUND STATION BETWEEN THE PASSES"
  "LUSAT-1>QST:AND ONE FROM LUSAT"
)
silence=$((44100 * 2 / 5))
: > pass.pcm
for i in "${!frames[@]}"; do
  echo "${frames[i]}" > "frame$i.txt"
  gen_packets -r 44100 -o "frame$i.wav" "frame$i.txt" >/dev/null 2>&1 || e2e_fail "gen_packets failed"
  { tail -c +45 "frame$i.wav"; head -c "$silence" /dev/zero; } >> pass.pcm
done

kiss_port=$(e2e_free_port)
tnc_port=$(e2e_free_port)
printf 'ADEVICE stdin null\nARATE 44100\nKISSPORT %s\nAGWPORT 0\n' "$tnc_port" > direwolf.conf
mkfifo audio
direwolf -c direwolf.conf -t 0 -p < audio > direwolf.out 2>&1 &
pids+=($!)
# Held open, so direwolf does not see the end of its audio.
exec 3> audio
until_true "direwolf's KISS port" grep -q "Ready to accept KISS TCP client" direwolf.out
pty=$(sed -n 's/^Virtual KISS TNC is available on \(.*\)$/\1/p' direwolf.out)
[[ -n $pty ]] || e2e_fail "direwolf offered no pseudo-terminal: $(cat direwolf.out)"
start_sids_server

write_station_file "kiss:tcp:127.0.0.1:$tnc_port" "$kiss_port" "$(cat sids/port)"
start_station
"$python" "$here/kiss_client.py" "$kiss_port" client.kiss &
pids+=($!)
until_true "the client to be seen" logged "KISS client come: "
until_true "the station's connection to direwolf" grep -q "Attached to KISS TCP client" direwolf.out
cat pass.pcm >&3
capture=records/$(date -u +%F).kiss
until_true "every frame in the day's capture" \
  eval '[[ $("$python" -c "import sys; print(open(sys.argv[1], \"rb\").read().count(b\"\\xc0\"))" "$capture") -eq 8 ]]'
until_true "the client to hold every byte" size_is client.kiss "$(stat -c %s "$capture")"
cmp "$capture" client.kiss || e2e_fail "the client was not sent what direwolf sent"
until_true "three posts" posted 201 3
stop_station
"$python" "$here/station_check.py" index "$capture" || e2e_fail "the time index"
"$python" "$here/station_check.py" archive archive.sqlite 4 home || e2e_fail "the archive"
"$python" - "$capture" sids/posts.jsonl <<'CHECK' || e2e_fail "the posts"
import json, sys
from station_check import kiss_frames
frames = [f.hex().upper() for f in kiss_frames(open(sys.argv[1], "rb").read())]
posts = [json.loads(line)["fields"] for line in open(sys.argv[2])]
got = [(p["noradID"], p["frame"]) for p in posts]
want = [("20440", frames[0]), ("20440", frames[1]), ("20442", frames[3])]
if got != want:
    sys.exit("posted %r, not %r" % (got, want))
CHECK

# The TNC start-up on direwolf's pseudo-terminal; the station listens once
# its delays (1 s break, 6 s restart) are over.
rm -f client.kiss
write_station_file "$pty" "$kiss_port" "$(cat sids/port)"
start_station
"$python" "$here/kiss_client.py" "$kiss_port" client.kiss &
pids+=($!)
until_true "the client to be seen" logged "KISS client come: "
cat pass.pcm >&3
until_true "four frames at the client" \
  eval '[[ -f client.kiss && $("$python" -c "import sys; print(open(sys.argv[1], \"rb\").read().count(b\"\\xc0\"))" client.kiss) -eq 8 ]]'
stop_station
exec 3>&-
echo "PASS"
