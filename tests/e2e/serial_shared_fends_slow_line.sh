#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Frames as a TNC sends them over KISS-over-TCP, with the capture on:
# - three frames back to back on shared FENDs (one FEND closes a frame and
#   opens the next): all three are shown;
# - a frame that trickles in over six seconds, never silent for more than
#   half a second: it is shown, as a slow line brings it;
# - half a frame, then a silence of five seconds: the frame is abandoned and
#   a line of the console page counts it; the rest of it, when it comes, is
#   no frame, and its closing FEND opens the frame behind it, which is shown.
# The capture holds every byte sent, and quorven-export decodes from it the
# frames live reception took (those on shared FENDs among them) and not the
# one it gave up, which the time index marks.
source "$(dirname "$0")/lib.sh"

maker=$QUORVEN_BIN/tools/quorven-capture-maker
export_bin=$QUORVEN_BIN/tools/quorven-export
[[ -x $maker && -x $export_bin ]] || e2e_skip "the capture maker or quorven-export is not built"
command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed"

cd "$E2E_WORK"
make_frame() { echo "frame G0ABC>CQ; info \"$2\r\"" | "$maker" - "$1" || e2e_fail "the capture maker failed"; }
make_frame one.kiss "SHARED FEND FRAME ONE"
make_frame two.kiss "SHARED FEND FRAME TWO"
make_frame three.kiss "SHARED FEND FRAME THREE"
make_frame slow.kiss "SLOW LINE FRAME, SIX SECONDS ON THE WAY $(printf '=%.0s' {1..40})"
make_frame lost.kiss "LOST FRAME MUST NOT SHOW $(printf '=%.0s' {1..40})"
make_frame after.kiss "FRAME BEHIND THE LOST ONE"

cat > peer.py <<'PEER'
import kiss_peer
import os, socket, time

listener = kiss_peer.listen(1)
connection, _ = listener.accept()
frame = {name: open(name + ".kiss", "rb").read() for name in ("one", "two", "three", "slow", "lost", "after")}
sent = b""
def send(data):
    global sent
    connection.sendall(data)
    sent += data

kiss_peer.wait_for("go")
send(frame["one"] + frame["two"][1:] + frame["three"][1:])
slow = frame["slow"]
for at in range(0, len(slow), 10):
    send(slow[at:at + 10])
    time.sleep(6 / (len(slow) / 10))
kiss_peer.wait_for("go-lost")
lost = frame["lost"]
send(lost[:len(lost) // 2])
time.sleep(5)
send(lost[len(lost) // 2:] + frame["after"][1:])
with open("sent.part", "wb") as f:
    f.write(sent)
os.rename("sent.part", "sent")
while connection.recv(4096):
    pass
PEER
python3 peer.py &
peer_pid=$!
trap 'kill $peer_pid 2>/dev/null || true; e2e_cleanup' EXIT
e2e_wait_for_file port

device="tcp:127.0.0.1:$(cat port)"
e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:$device" -- "$QUORVEN_BIN/quorven"
e2e_wait_for "D = Toggle Dump"
e2e_capture_on line.raw
touch go
e2e_wait_for "SLOW LINE FRAME, SIX SECONDS ON THE WAY"
for text in "FRAME ONE" "FRAME TWO" "FRAME THREE"; do
  e2e_screen | grep -qF "SHARED FEND $text" || e2e_fail "the frame \"SHARED FEND $text\" was not shown"
done
touch go-lost
e2e_wait_for "FRAME BEHIND THE LOST ONE"
e2e_screen | grep -qF "*** 1 frame abandoned on $device (cut off before its end)" \
  || e2e_fail "no line counted the abandoned frame"
! e2e_screen | grep -q "LOST FRAME" || e2e_fail "the abandoned frame was shown"
e2e_capture_off
e2e_wait_for_file sent
cmp line.raw sent || e2e_fail "the capture is not every byte sent"

e2e_send q
e2e_expect_exit 0
e2e_expect_terminal_restored

"$export_bin" --jsonl line.raw > frames.jsonl || e2e_fail "quorven-export failed on the capture"
for text in "SHARED FEND FRAME ONE" "SHARED FEND FRAME TWO" "SHARED FEND FRAME THREE" "SLOW LINE FRAME" \
  "FRAME BEHIND THE LOST ONE"; do
  grep -qF "$text" frames.jsonl || e2e_fail "quorven-export did not decode \"$text\" from the capture"
done
! grep -q "LOST FRAME" frames.jsonl || e2e_fail "quorven-export decoded the frame live reception gave up"
echo "PASS"
