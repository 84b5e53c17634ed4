#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# replay: plays only a regular file. A FIFO (whose open would wait for a
# writer before the screen, deaf to SIGTERM) and a directory are refused at
# once, with the device's name and the reason, as a fatal device error.
source "$(dirname "$0")/lib.sh"

cd "$E2E_WORK"
mkfifo line.fifo
mkdir recordings

for name in line.fifo recordings; do
  case $name in
    line.fifo) reason="not a regular file" ;;
    recordings) reason="Is a directory" ;;
  esac
  rm -f err
  start=$(date +%s%N)
  e2e_start "$E2E_WORK" QUORVEN_COM1="replay:$name" -- bash -c '"$0" /B1 /R1 2> err' "$QUORVEN_BIN/quorven"
  e2e_expect_exit 2
  end=$(date +%s%N)
  echo "replay:$name refused within $(((end - start) / 1000000)) ms"
  said="$(cat err; e2e_tmux capture-pane -p -t quorven | tr -d '\n')"
  grep -qF "Cannot open COM1 device replay:$name: $reason" <<< "$said" \
    || e2e_fail "for replay:$name the program said: $said"
  e2e_tmux kill-server
done
echo "PASS"
