#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# KISS over TCP to a hostile peer: the first connection sends 16 KiB of
# random bytes and a frame, then resets the connection; the second sends a
# frame and closes; the next ones are closed as soon as they are made; the
# last stays. The program shows each frame that came whole, makes every
# connection again in the background without crashing, and quits normally.
source "$(dirname "$0")/lib.sh"

maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $maker ]] || e2e_skip "the capture maker is not built"
command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed"

cd "$E2E_WORK"
for text in "AFTER THE GARBAGE" "AFTER THE RESET" "STILL LISTENING"; do
  echo "frame G0ABC>CQ; info \"$text\\r\"" | "$maker" - "${text// /_}.kiss" || e2e_fail "the capture maker failed"
done

cat > peer.py <<'PEER'
import kiss_peer
import random, socket, struct, sys, time

listener = kiss_peer.listen(8)

def frame(name):
    with open(name, "rb") as f:
        return f.read()

def log(text):
    with open("peer.log", "a") as f:
        f.write(text + "\n")

# 1: once the start-up's last KISS parameter (slot time) has come and the
# program has drained what waited, garbage, then FENDs that end whatever the garbage left open, a frame,
# and a reset (SO_LINGER of 0 sends RST instead of FIN).
connection, _ = listener.accept()
heard = b""
while b"\xc0\x03\x00\xc0" not in heard:
    heard += connection.recv(4096)
time.sleep(0.5)
rng = random.Random(7)
connection.sendall(bytes(rng.getrandbits(8) for _ in range(16384)) + b"\xc0\xc0\xc0" + frame("AFTER_THE_GARBAGE.kiss"))
time.sleep(1)
connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
connection.close()
log("reset")

# 2: a frame, then an orderly close.
connection, _ = listener.accept()
connection.sendall(frame("AFTER_THE_RESET.kiss"))
time.sleep(1)
connection.close()
log("closed")

# 3: every connection for two seconds closed at once.
listener.settimeout(0.2)
end = time.time() + 2
count = 0
while time.time() < end:
    try:
        connection, _ = listener.accept()
    except socket.timeout:
        continue
    connection.close()
    count += 1
log("refused %d" % count)

# 4: the one that stays.
listener.settimeout(None)
connection, _ = listener.accept()
connection.sendall(frame("STILL_LISTENING.kiss"))
log("listening")
while connection.recv(4096):
    pass
PEER
python3 peer.py &
peer_pid=$!
trap 'kill $peer_pid 2>/dev/null || true; e2e_cleanup' EXIT
for _ in $(seq 100); do [[ -f port ]] && break; sleep 0.05; done
[[ -f port ]] || e2e_fail "the peer did not listen"

e2e_start "$E2E_WORK" QUORVEN_COM1="tcp:127.0.0.1:$(cat port)" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "AFTER THE GARBAGE"
e2e_wait_for "AFTER THE RESET"
E2E_TIMEOUT=30 e2e_wait_for "STILL LISTENING"
grep -q '^refused' peer.log || e2e_fail "the peer did not log its refusals"
refused=$(sed -n 's/^refused //p' peer.log)
# Each lost connection waits half a second before the next attempt.
((refused <= 10)) || e2e_fail "$refused connections in 2 s to a peer that closes them at once"

e2e_quit y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS"
