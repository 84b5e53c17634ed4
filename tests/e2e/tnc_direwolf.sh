#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A real TNC that nobody here wrote: direwolf decodes AFSK audio of a few
# frames (made by its own gen_packets) and hands them out as KISS.
#
# 1. On its pseudo-terminal: the program takes it through the start-up,
#    shows the frames, and quits.
# 2. On its KISS TCP port, with the KISS-only start (kiss:tcp:...), through
#    a small relay that notes every byte the program sends: nothing at all
#    reaches direwolf (no command text, no parameter frame, nothing at
#    quit), the frames are shown, and the time index of the capture gives
#    each frame's closing FEND a time within the scheduler's slack of the
#    moment its audio went to direwolf.
#
# Skipped where direwolf is not installed.
source "$(dirname "$0")/lib.sh"

command -v direwolf >/dev/null 2>&1 && command -v gen_packets >/dev/null 2>&1 \
  || e2e_skip "direwolf is not installed"

cd "$E2E_WORK"
cat > frames.txt <<'FRAMES'
G0ABC>CQ:HELLO THROUGH A SOUNDCARD TNC
G0XYZ-7>QST:SECOND FRAME FROM THE AUDIO
FRAMES
gen_packets -r 44100 -o pass.wav frames.txt >/dev/null 2>&1 || e2e_fail "gen_packets failed"

# Audio comes in on standard input, nothing goes out; no network ports.
printf 'ADEVICE stdin null\nARATE 44100\nKISSPORT 0\nAGWPORT 0\n' > direwolf.conf
mkfifo audio
direwolf -c direwolf.conf -t 0 -p < audio > direwolf.out 2>&1 &
direwolf_pid=$!
trap 'exec 3>&- ; kill "$direwolf_pid" 2>/dev/null || true; e2e_cleanup' EXIT
# Held open, so direwolf does not see the end of its audio.
exec 3> audio

line=
for _ in $(seq 200); do
  line=$(sed -n 's/^Virtual KISS TNC is available on \(.*\)$/\1/p' direwolf.out)
  [[ -n $line ]] && break
  sleep 0.05
done
[[ -n $line ]] || e2e_fail "direwolf offered no KISS pseudo-terminal: $(cat direwolf.out)"

e2e_start "$E2E_WORK" QUORVEN_COM1="$line" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "D = Toggle Dump"
cat pass.wav >&3
e2e_wait_for "HELLO THROUGH A SOUNDCARD TNC"
e2e_wait_for "SECOND FRAME FROM THE AUDIO"

e2e_quit n
e2e_expect_exit 0
e2e_expect_terminal_restored
exec 3>&-
kill "$direwolf_pid" 2>/dev/null || true
wait "$direwolf_pid" 2>/dev/null || true
e2e_tmux kill-server

command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed (the pseudo-terminal run passed)"
kiss_port=$(e2e_free_port)
relay_port=$(e2e_free_port)
frames=(
  "G0ABC>CQ:FIRST FRAME OF THE TIMED PASS"
  "G0ABC>CQ:SECOND FRAME OF THE TIMED PASS"
  "G0ABC>CQ:THIRD FRAME OF THE TIMED PASS"
)
silence=$((44100 * 2 / 5))  # a fifth of a second, so the decoder sees each frame end
for i in "${!frames[@]}"; do
  echo "${frames[i]}" > "frame$i.txt"
  gen_packets -r 44100 -o "frame$i.wav" "frame$i.txt" >/dev/null 2>&1 || e2e_fail "gen_packets failed"
  { tail -c +45 "frame$i.wav"; head -c "$silence" /dev/zero; } > "frame$i.pcm"
done

printf 'ADEVICE stdin null\nARATE 44100\nKISSPORT %s\nAGWPORT 0\n' "$kiss_port" > direwolf-tcp.conf
rm -f audio
mkfifo audio
direwolf -c direwolf-tcp.conf -t 0 < audio > direwolf-tcp.out 2>&1 &
direwolf_pid=$!
exec 3> audio
for _ in $(seq 200); do
  grep -q "Ready to accept KISS TCP client" direwolf-tcp.out && break
  sleep 0.05
done
grep -q "Ready to accept KISS TCP client" direwolf-tcp.out || e2e_fail "direwolf offered no KISS port: $(cat direwolf-tcp.out)"

cat > relay.py <<'RELAY'
import socket, sys, threading
listen_port, kiss_port = int(sys.argv[1]), int(sys.argv[2])
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", listen_port))
listener.listen(1)
open("relay.ready", "w").close()
client, _ = listener.accept()
tnc = socket.create_connection(("127.0.0.1", kiss_port))
def to_program():
    while True:
        data = tnc.recv(4096)
        if not data:
            break
        client.sendall(data)
threading.Thread(target=to_program, daemon=True).start()
with open("sent-to-direwolf", "wb") as log:
    while True:
        data = client.recv(4096)
        if not data:
            break
        log.write(data)
        log.flush()
        tnc.sendall(data)
open("relay.done", "w").close()
RELAY
python3 relay.py "$relay_port" "$kiss_port" &
relay_pid=$!
trap 'exec 3>&- ; kill "$direwolf_pid" "$relay_pid" 2>/dev/null || true; e2e_cleanup' EXIT
e2e_wait_for_file relay.ready

e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:tcp:127.0.0.1:$relay_port" -- "$QUORVEN_BIN/quorven"
e2e_wait_for "D = Toggle Dump"
e2e_capture_on timed.raw
: > sent-times
for i in "${!frames[@]}"; do
  echo $(( ${EPOCHREALTIME/./} / 1000 )) >> sent-times
  cat "frame$i.pcm" >&3
  e2e_wait_for "${frames[i]#*:}"
  sleep 1.5
done
e2e_capture_off
e2e_send q
e2e_expect_exit 0
e2e_expect_terminal_restored
e2e_wait_for_file relay.done
[[ ! -s sent-to-direwolf ]] || e2e_fail "direwolf was sent: $(od -An -tx1 sent-to-direwolf | head -3)"

python3 - timed.raw timed.raw.times sent-times <<'CHECK' || e2e_fail "the time index does not match the times the frames were sent"
import sys
capture, index, sent = (open(name, "rb").read() for name in sys.argv[1:4])
lines = index.decode("ascii").split("\n")[1:-1]
entries = [tuple(int(field) for field in line.split(" ")) for line in lines]
fends = [offset for offset, byte in enumerate(capture) if byte == 0xC0]
if [offset for offset, _ in entries] != fends:
    sys.exit("the index names %r, the capture's FENDs are at %r" % ([o for o, _ in entries], fends))
# Each frame as direwolf sends it: FEND, command byte, content, FEND.
closing = [time for number, (_, time) in enumerate(entries) if number % 2 == 1]
sent = [int(line) for line in sent.split()]
slack = 1000
for frame, (when, arrived) in enumerate(zip(sent, closing)):
    late = arrived - when
    print("frame %d: its closing FEND came %d ms after its audio went out" % (frame + 1, late))
    if not 0 <= late <= slack:
        sys.exit("frame %d is %d ms off" % (frame + 1, late))
if len(closing) != len(sent):
    sys.exit("%d frames in the index, %d sent" % (len(closing), len(sent)))
CHECK
echo "PASS"
