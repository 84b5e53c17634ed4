#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A TCP device whose port is out of range or not a number is a fatal device
# error with a clear message, not a connection to whatever the low 16 bits
# name: tcp:127.0.0.1:99999 once went to port 34463, where a listener here
# waits in vain.
source "$(dirname "$0")/lib.sh"

command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed"
cd "$E2E_WORK"

cat > listener.py <<'LISTENER'
import os, socket
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    listener.bind(("127.0.0.1", 99999 % 65536))
except OSError:
    open("busy", "w").close()  # someone else has the port; the message still counts
    raise SystemExit
listener.listen(1)
open("listening", "w").close()
connection, _ = listener.accept()
open("connected", "w").close()
LISTENER
python3 listener.py &
listener_pid=$!
trap 'kill $listener_pid 2>/dev/null || true; e2e_cleanup' EXIT
until [[ -f listening || -f busy ]]; do sleep 0.05; done

for port in 99999 0 kiss; do
  device=tcp:127.0.0.1:$port
  rm -f err
  e2e_start "$E2E_WORK" QUORVEN_COM1="$device" -- bash -c '"$0" /B1 /R1 2> err' "$QUORVEN_BIN/quorven"
  e2e_expect_exit 2
  case $port in
    kiss) reason="port kiss is not a number" ;;
    *) reason="port $port is not between 1 and 65535" ;;
  esac
  # On standard error, or on the page where the terminal shows it (the
  # page wraps a long line at its 80th column).
  said="$(cat err; e2e_tmux capture-pane -p -t quorven | tr -d '\n')"
  grep -qF "Cannot open COM1 device $device: $reason" <<< "$said" || e2e_fail "for $device the program said: $said"
  e2e_tmux kill-server
done
[[ ! -f connected ]] || e2e_fail "a connection was made to port $((99999 % 65536))"
echo "PASS"
