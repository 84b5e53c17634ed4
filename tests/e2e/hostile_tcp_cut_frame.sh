#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A KISS-over-TCP connection that drops in the middle of a frame: the next
# connection is a new stream. The cut frame is not shown (it is not
# completed by the new connection's bytes), the first frame of the new
# connection is, and the capture still holds every byte of both. Decoded
# by quorven-export beside its time index, the capture gives the frames the
# program showed, not the cut frame's head closed by the new connection's
# first FEND.
source "$(dirname "$0")/lib.sh"

maker=$QUORVEN_BIN/tools/quorven-capture-maker
export_bin=$QUORVEN_BIN/tools/quorven-export
[[ -x $maker && -x $export_bin ]] || e2e_skip "the capture maker or quorven-export is not built"
command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed"

cd "$E2E_WORK"
echo 'frame G0ABC>CQ; info "CUT FRAME MUST NOT SHOW " "="*40 "\r"' | "$maker" - cut.kiss \
  && echo 'frame G0ABC>CQ; info "FIRST FRAME OF THE NEW CONNECTION\r"' | "$maker" - fresh.kiss \
  || e2e_fail "the capture maker failed"

cat > peer.py <<'PEER'
import kiss_peer
import os, socket, time

listener = kiss_peer.listen(4)

# The program is started when the test says so (the capture is on by then).
kiss_peer.wait_for("go")
connection, _ = listener.accept()
with open("cut.kiss", "rb") as f:
    cut = f.read()
connection.sendall(cut[:-8])  # the end of the information field and the closing FEND never come
time.sleep(0.5)
connection.close()

connection, _ = listener.accept()
with open("fresh.kiss", "rb") as f:
    connection.sendall(f.read())
with open("sent", "wb") as f:
    f.write(cut[:-8] + open("fresh.kiss", "rb").read())
while connection.recv(4096):
    pass
PEER
python3 peer.py &
peer_pid=$!
trap 'kill $peer_pid 2>/dev/null || true; e2e_cleanup' EXIT
e2e_wait_for_file port

# KISS-only, so nothing is sent and the peer's bytes are all frames.
e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:tcp:127.0.0.1:$(cat port)" -- "$QUORVEN_BIN/quorven"
e2e_wait_for "D = Toggle Dump"
e2e_capture_on cut.raw
touch go
e2e_wait_for "FIRST FRAME OF THE NEW CONNECTION"
! e2e_screen | grep -q "CUT FRAME" || e2e_fail "the cut frame was shown as if whole"
e2e_capture_off
e2e_wait_for_file sent
cmp cut.raw sent || e2e_fail "the capture is not every byte of both connections"

e2e_send q
e2e_expect_exit 0
e2e_expect_terminal_restored

"$export_bin" --jsonl cut.raw > frames.jsonl || e2e_fail "quorven-export failed on the capture"
grep -qF "FIRST FRAME OF THE NEW CONNECTION" frames.jsonl || e2e_fail "quorven-export lost the new connection's frame"
! grep -q "CUT FRAME" frames.jsonl || e2e_fail "quorven-export decoded the cut frame's head as a frame"
echo "PASS"
