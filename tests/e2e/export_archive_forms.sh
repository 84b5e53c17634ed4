#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorven-export on what other programs keep: the frame files that a real
# kissutil writes with -o while a KISS TNC on TCP sends it a pass, each with
# its reception time; the same frames written on as a time-stamped KISS file
# and read back; and a capture piped into standard input.
source "$(dirname "$0")/lib.sh"

export_bin=$QUORVEN_BIN/tools/quorven-export
simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $export_bin && -x $simulator && -x $maker ]] || e2e_skip "the export, the simulator or the capture maker is not built"
command -v kissutil >/dev/null 2>&1 || e2e_skip "kissutil (direwolf) is not installed"

cd "$E2E_WORK"
mkdir config received
cp "$QUORVEN_SOURCE"/examples/{PACSAT,DOVE,WEBER,LUSAT,ITMSAT,IY2SAT} config/
# kissutil ends an information field at its first zero byte: text frames.
cat > pass.txt <<'FRAMES'
frame PACSAT-1>LSTAT; info "I P:0x3D0A o:0 l:24931\r"
frame PACSAT-1>TIME-1; info "uptime is 132/07:41:22.  Time is Sat May 21 09:05:07 1994\r"
frame Q1ABC-2>CQ,RELAY-1; info "HELLO FROM THE GROUND\r"
FRAMES
"$maker" pass.txt pass.kiss || e2e_fail "the capture maker failed"

"$simulator" --tcp 0 --link tnc.link --frames pass.kiss --rate 2000 --wait 300 --close-after-send >/dev/null &
simulator_pid=$!
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
e2e_wait_for_file tnc.link
device=$(cat tnc.link)
before=$(date -u +%s)
# kissutil reads frames to send from its standard input: an open, silent one.
mkfifo quiet
kissutil -h 127.0.0.1 -p "${device##*:}" -o received <quiet >kissutil.log 2>&1 &
kissutil_pid=$!
exec 3>quiet
trap 'kill $simulator_pid $kissutil_pid 2>/dev/null || true; e2e_cleanup' EXIT
for ((tries = 0; tries < 100; ++tries)); do
  (($(find received -type f | wc -l) >= 3)) && break
  sleep 0.1
done
after=$(date -u +%s)
kill "$kissutil_pid" 2>/dev/null || true
exec 3>&-
files=$(find received -type f | wc -l)
[[ $files == 3 ]] || e2e_fail "kissutil wrote $files files: $(cat kissutil.log)"

"$export_bin" --config config --jsonl -o received.jsonl received || e2e_fail "the export of kissutil's files ended with $?"
[[ $(wc -l < received.jsonl) == 3 ]] || e2e_fail "not 3 frames: $(cat received.jsonl)"
grep -q '"kind":"lstat".*\|"broadcast":"I P:0x3D0A o:0 l:24931 "' received.jsonl || e2e_fail "no LSTAT line: $(cat received.jsonl)"
grep -q '"digipeaters":\[{"callsign":"RELAY","ssid":1,"repeated":false}\]' received.jsonl \
  || e2e_fail "the digipeater is not in the JSON: $(cat received.jsonl)"
grep -q '"text":"HELLO FROM THE GROUND"' received.jsonl || e2e_fail "the text is not in the JSON"
# Every frame carries a time of this run, and the clock frame its ground clock.
while read -r stamp; do
  seconds=$(date -u -d "${stamp%.*}" +%s)
  ((seconds >= before && seconds <= after)) || e2e_fail "reception time $stamp is outside the run ($before..$after)"
done < <(grep -o '"time":"[^"]*"' received.jsonl | cut -d'"' -f4)
[[ $(grep -o '"time":"' received.jsonl | wc -l) == 3 ]] || e2e_fail "frames without a time: $(cat received.jsonl)"
grep -q '"groundClock":' received.jsonl || e2e_fail "the clock frame has no ground clock"

# Written on with the times, read back: the same frames at the same times.
"$export_bin" --config config --kss received.kss received || e2e_fail "--kss ended with $?"
"$export_bin" --config config --jsonl received.kss > back.jsonl || e2e_fail "the export of the KISS file ended with $?"
cmp -s received.jsonl back.jsonl || e2e_fail "the time-stamped KISS file reads back otherwise: $(diff received.jsonl back.jsonl)"

# A capture through a pipe, and a pipe that holds nothing.
cat pass.kiss | "$export_bin" --config config --jsonl - > piped.jsonl || e2e_fail "the piped export ended with $?"
[[ $(wc -l < piped.jsonl) == 3 ]] || e2e_fail "the pipe gave $(wc -l < piped.jsonl) frames"
status=0
message=$("$export_bin" --config config - < /dev/null 2>&1 >/dev/null) || status=$?
[[ $status == 2 && $message == "quorven-export: standard input holds no frame" ]] \
  || e2e_fail "an empty pipe: status $status, $message"
echo "PASS"
