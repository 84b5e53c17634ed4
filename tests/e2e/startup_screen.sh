# SPDX-License-Identifier: GPL-3.0-or-later
# The program's first screens on a real terminal: the help screen, which
# stays readable after the program has ended, then a start with switches
# through the report to the menu line, the capture marker and the quit.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
[[ -x $program ]] || e2e_skip "no program at $program"

# The help screen ends the program at once, so what the operator reads is
# the page as the program left it, printed on the terminal after the exit:
# drawn from row 5, then moved up two rows by the line ends that follow its
# last line at the bottom of the window, as the PC's console scrolled. The
# pane starts empty, so its rows are the page's.
e2e_start "$E2E_WORK" -- "$program" '?'
e2e_expect_exit 1
e2e_expect_terminal_restored
e2e_expect_text_at 3 1 "QUORVEN Command Line Arguments"
e2e_expect_text_at 5 1 "Option     Meaning                       Usage Example"
e2e_expect_text_at 7 1 "C          COM Port                      COM2:9600,N,8,1"
e2e_expect_text_at 8 1 "D          Using Desqview                D"
e2e_expect_text_at 14 1 "?          Help (This Display)           ?"
e2e_expect_text_at 22 1 "Restart Delay of 40 seconds"
[[ -z $(e2e_row 1) && -z $(e2e_row 2) && -z $(e2e_row 4) ]] \
  || e2e_fail "the help page's blank rows were not kept"
e2e_tmux kill-server

# A start with switches: the scan's messages and the report, then the menu.
# The port replays an empty recording, so the TNC start-up talks to nobody.
: > "$E2E_WORK/silent.kiss"
e2e_start "$E2E_WORK" QUORVEN_COM1="replay:silent.kiss" -- "$program" /T0 /B1 /R1
e2e_wait_for "Transmit Delay /T0 is out of range"
e2e_wait_for "Using /T default value of 30"
e2e_wait_for "CONFIGURATION DATA"
e2e_wait_for "Transmit Delay: 300 ms"
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
e2e_expect_text_at 25 1 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
e2e_expect_style 25 1 58 "fg=7 bg=0 blink=0"

# D with a file name: the yellow-on-blue marker at column 72 of row 25.
e2e_type d
e2e_wait_for "Input raw data dump file:"
e2e_type capture.kisx
e2e_send BSpace
e2e_type s
e2e_send Enter
e2e_wait_row 25 "> DISK"
e2e_expect_text_at 25 72 " > DISK "
e2e_expect_style 25 72 8 "fg=11 bg=4 blink=0"
e2e_expect_text_at 25 1 "D = Toggle Dump"
[[ -f $E2E_WORK/capture.kiss ]] || e2e_fail "the capture file was not created (Backspace?)"

# Q: the stay-in-KISS question, then status 0 and the terminal as it was.
e2e_type q
e2e_wait_for "Do you wish to stay in kiss mode (Y/N) ?:"
e2e_type y
e2e_expect_exit 0
e2e_expect_terminal_restored
e2e_tmux kill-server

# A terminal of eight colours shows the bright yellow as bold yellow.
E2E_TERM=screen e2e_start "$E2E_WORK" QUORVEN_COM1="replay:silent.kiss" -- "$program" /B1 /R1
e2e_wait_row 25 "D = Toggle Dump"
e2e_capture_on capture.kiss
e2e_expect_style 25 72 8 "fg=11 bg=4 blink=0"
e2e_type q
e2e_wait_for "Do you wish to stay in kiss mode (Y/N) ?:"
e2e_type y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS: help screen, report, menu line, capture marker and quit"
