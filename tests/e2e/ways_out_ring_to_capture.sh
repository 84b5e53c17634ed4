#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Bytes received but not yet taken from the receive ring are not lost at a
# way out: with the capture on, frames arrive while the U shell holds the
# main flow away from the ring, and the program is ended there by SIGTERM or
# by SIGHUP. The capture must then hold every byte sent, and its time index
# a line for each of its FENDs.
source "$(dirname "$0")/lib.sh"

maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $maker ]] || e2e_skip "the capture maker is not built"
command -v python3 >/dev/null 2>&1 || e2e_skip "python3 is not installed"

cd "$E2E_WORK"
echo 'frame G0ABC>CQ; info "FIRST FRAME\r"' | "$maker" - first.kiss || e2e_fail "the capture maker failed"
for i in $(seq -w 1 40); do echo "frame G0ABC>CQ; info \"FRAME $i WHILE THE SHELL RUNS\\r\""; done \
  | "$maker" - during.kiss || e2e_fail "the capture maker failed"

cat > peer.py <<'PEER'
import kiss_peer
import os, socket, sys, time

listener = kiss_peer.listen(1)
connection, _ = listener.accept()
kiss_peer.wait_for("go")
first = open("first.kiss", "rb").read()
connection.sendall(first)
kiss_peer.wait_for("go-shell")
during = open("during.kiss", "rb").read()
connection.sendall(during)
with open("sent.part", "wb") as f:
    f.write(first + during)
os.rename("sent.part", "sent")
while connection.recv(4096):
    pass
PEER

program_pid() {
  local shell_pid
  shell_pid=$(e2e_tmux display-message -p -t quorven '#{pane_pid}')
  ps -o pid= --ppid "$shell_pid" | tr -d ' '
}

peer_pid=
trap 'kill $peer_pid 2>/dev/null || true; e2e_cleanup' EXIT
for way in sigterm sighup; do
  rm -f port go go-shell sent capture.raw capture.raw.times
  python3 peer.py &
  peer_pid=$!
  e2e_wait_for_file port
  e2e_start "$E2E_WORK" QUORVEN_COM1="kiss:tcp:127.0.0.1:$(cat port)" SHELL=/bin/sh 'PS1=shell$ ' -- \
    "$QUORVEN_BIN/quorven"
  e2e_wait_for "D = Toggle Dump"
  e2e_capture_on capture.raw
  touch go
  e2e_wait_for "FIRST FRAME"
  e2e_send u
  e2e_wait_for 'shell$'
  touch go-shell
  e2e_wait_for_file sent
  sleep 1  # the reader stores what came in the ring, which nobody takes meanwhile
  case $way in
    sigterm) kill -TERM "$(program_pid)"; e2e_expect_exit $((128 + 15)) ;;
    sighup) kill -HUP "$(program_pid)"; e2e_expect_exit $((128 + 1)) ;;
  esac
  cmp capture.raw sent || e2e_fail "$way: the capture is not every byte sent"
  fends=$(od -An -v -tx1 capture.raw | tr -s ' \n' '\n' | grep -c '^c0$')
  lines=$(($(grep -vc ' cut$' capture.raw.times) - 1))
  ((lines == fends)) || e2e_fail "$way: the index has $lines lines for the capture's $fends FENDs"
  kill $peer_pid 2>/dev/null || true
  wait $peer_pid 2>/dev/null || true
  e2e_tmux kill-server
done
echo "PASS"
