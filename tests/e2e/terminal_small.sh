# SPDX-License-Identifier: GPL-3.0-or-later
# A terminal smaller than the PC's 80x25 screen: the program says why
# instead of showing a cut page, goes on receiving and capturing behind the
# notice, and shows the pages whole again once the terminal is large
# enough. Keys work behind the notice too.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $program && -x $simulator && -x $maker ]] || e2e_skip "the program, the simulator or the capture maker is not built"

menu="D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
cd "$E2E_WORK"

# Started at 80x24, the size of a fresh xterm: the notice from the start,
# and Q still leads to the quit question and out, unseen as they are.
: > silent.kiss
E2E_ROWS=24 e2e_start "$E2E_WORK" QUORVEN_COM1="replay:silent.kiss" -- "$program" /B1 /R1
e2e_wait_row 1 "QUORVEN needs 80x25; this terminal is 80x24"
e2e_screen | grep -qF "D = Toggle" && e2e_fail "a cut page was shown beside the notice"
e2e_type q
sleep 0.5
e2e_type y
e2e_expect_exit 0
e2e_expect_terminal_restored
e2e_tmux kill-server

# A flood while the terminal is too small, in three sizes, the smallest too
# narrow for the notice on one row; then 80x25 again.
for i in $(seq 1 600); do echo "frame Q1ABC>CQ; info \"SMALL TERMINAL FRAME $i \" \"=\"*80 \"\\r\""; done > flood.txt
echo 'frame Q1ABC>CQ; info "END OF THE FLOOD\r"' >> flood.txt
"$maker" flood.txt flood.kiss || e2e_fail "the capture maker failed"
size=$(stat -c %s flood.kiss)
rate=30000
simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
"$simulator" --link link --frames flood.kiss --on-signal --rate "$rate" >/dev/null &
simulator_pid=$!
e2e_wait_for_file link

e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" -- "$program" /B1 /R1
e2e_wait_row 25 "$menu"
e2e_capture_on flood.raw

e2e_resize 80 24
e2e_wait_row 1 "QUORVEN needs 80x25; this terminal is 80x24"
kill -USR1 "$simulator_pid"
e2e_resize 60 20
e2e_wait_row 1 "QUORVEN needs 80x25; this terminal is 60x20"
e2e_resize 24 4
e2e_wait_row 2 "this terminal is 24x4"
[[ $(e2e_row 1) == "QUORVEN needs 80x25;" ]] || e2e_fail "the notice was not broken at a blank"
sleep $((size / rate + 1))
e2e_resize 80 25
e2e_wait_for "END OF THE FLOOD"
e2e_wait_row 25 "$menu"
e2e_expect_text_at 25 1 "$menu"
e2e_expect_text_at 25 72 " > DISK "
e2e_screen | grep -qF "QUORVEN needs" && e2e_fail "the notice stayed on the page"
e2e_capture_off
cmp flood.raw flood.kiss || e2e_fail "the capture made behind the notice is not the bytes sent"

# Larger than 80x25: the page at the top left, as always.
e2e_resize 100 30
e2e_wait_row 25 "$menu"
e2e_expect_text_at 25 1 "$menu"
e2e_quit y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS: the notice on small terminals, the capture behind it, the pages back at 80x25"
