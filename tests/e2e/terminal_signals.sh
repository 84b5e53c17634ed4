# SPDX-License-Identifier: GPL-3.0-or-later
# What the terminal itself does to a running program: Ctrl-C (ignored by the
# break guard, so the keyboard must leave it a signal) and Ctrl-\ (the quit
# key, a key like any other to this program), a window resized
# smaller and back (the page comes back whole), and SIGTERM (the program ends
# with 128 + 15 and leaves the terminal as it found it, the last page on it).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
[[ -x $program ]] || e2e_skip "no program at $program"

menu="D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
: > "$E2E_WORK/silent.kiss"
e2e_start "$E2E_WORK" QUORVEN_COM1="replay:silent.kiss" -- "$program" /B1 /R1
e2e_wait_row 25 "$menu"

e2e_send C-c 'C-\'
e2e_type d
e2e_wait_for "Input raw data dump file:"
e2e_send Enter
e2e_wait_for "Strike a key"
e2e_type x
e2e_wait_row 25 "$menu"

# Row 25 is outside a window of 12 rows; the program has a moment to take
# the smaller size in before the window grows again.
e2e_resize 50 12
sleep 0.5
e2e_resize 80 25
e2e_wait_row 25 "$menu"
e2e_expect_text_at 25 1 "$menu"

e2e_signal TERM
e2e_expect_exit 143
e2e_expect_terminal_restored
e2e_wait_for "$menu"
echo "PASS: Ctrl-C and Ctrl-\\ ignored, resize repainted, SIGTERM ended the program cleanly"
