# SPDX-License-Identifier: GPL-3.0-or-later
# The terminal never holds up reception. Ctrl-S is a key like any other:
# the display's terminal has no flow control, so the screen goes on and so
# does the capture. A terminal that takes nothing at all (the tmux server
# stopped, as a suspended terminal window or a dead ssh link is) delays only
# what is shown: every byte of a flood is captured meanwhile, and SIGTERM
# ends the program while the terminal still takes nothing.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $program && -x $simulator && -x $maker ]] || e2e_skip "the program, the simulator or the capture maker is not built"

cd "$E2E_WORK"
# Far more screen output than a terminal's buffers hold: every frame
# scrolls the console window.
for i in $(seq 1 1500); do echo "frame Q1ABC>CQ; info \"FLOW FRAME $i \" \"=\"*80 \"\\r\""; done > flood.txt
echo 'frame Q1ABC>CQ; info "END OF THE FLOOD\r"' >> flood.txt
"$maker" flood.txt flood.kiss || e2e_fail "the capture maker failed"
size=$(stat -c %s flood.kiss)
rate=60000
flood_seconds=$((size / rate + 1))

simulator_pid= server_pid=
trap '[[ -n $server_pid ]] && kill -CONT "$server_pid" 2>/dev/null; kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
"$simulator" --link link --frames flood.kiss --on-signal --rate "$rate" >/dev/null &
simulator_pid=$!
e2e_wait_for_file link

e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" -- "$program" /B1 /R1
e2e_wait_row 25 "D = Toggle Dump"
stty -F "$(e2e_pane_tty)" -a | grep -qw -- -ixon \
  || e2e_fail "the display's terminal keeps flow control: $(stty -F "$(e2e_pane_tty)" -a | grep -o '.ixon')"

# Ctrl-S during a flood, Ctrl-Q after it: the frames are shown as they come.
e2e_capture_on first.raw
e2e_send C-s
kill -USR1 "$simulator_pid"
e2e_wait_for "END OF THE FLOOD"
e2e_send C-q
e2e_capture_off
cmp first.raw flood.kiss || e2e_fail "the capture under Ctrl-S is not the bytes sent"

# A terminal that takes nothing: stopped under a flood, then SIGTERM.
e2e_capture_on second.raw
server_pid=$(e2e_server_pid)
program_pid=$(cat "$E2E_WORK/pid")
kill -STOP "$server_pid"
kill -USR1 "$simulator_pid"
sleep $((flood_seconds + 2))
kill -0 "$program_pid" 2>/dev/null || e2e_fail "the program ended under a stopped terminal"
started=$(date +%s%N)
kill -TERM "$program_pid"
deadline=$((SECONDS + E2E_TIMEOUT))
while kill -0 "$program_pid" 2>/dev/null; do
  ((SECONDS < deadline)) || e2e_fail "SIGTERM did not end the program while the terminal took nothing"
  sleep 0.01
done
ended=$(date +%s%N)
[[ $(ps -o stat= -p "$server_pid") == T* ]] || e2e_fail "the terminal was not stopped throughout"
echo "the program ended $(( (ended - started) / 1000000 )) ms after SIGTERM, its terminal stopped"
kill -CONT "$server_pid"
server_pid=
e2e_expect_exit 143
cmp -s "$E2E_WORK/stty.before" "$E2E_WORK/stty.after" \
  || e2e_fail "the line settings were not restored: $(cat "$E2E_WORK/stty.after")"
cmp second.raw flood.kiss || e2e_fail "the capture under a stopped terminal is not the bytes sent"
echo "PASS: Ctrl-S is a key, and a terminal that takes nothing holds up neither the capture nor the end"
