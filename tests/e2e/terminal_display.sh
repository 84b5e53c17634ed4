# SPDX-License-Identifier: GPL-3.0-or-later
# The display in its other settings: standard output redirected (the pages
# go to the controlling terminal, the printed text to the file), a command
# shell in the middle of a run (both pages come back), and no terminal at
# all (the program runs headless and still ends cleanly).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
[[ -x $program ]] || e2e_skip "no program at $program"
demo=$QUORVEN_SOURCE/examples/demo-pass.kiss
[[ -f $demo ]] || e2e_skip "no recorded pass at $demo"
command -v setsid >/dev/null 2>&1 || e2e_skip "setsid is not installed"

# Standard output into a file: the banner goes there, not onto the screen,
# while the menu line is shown on the terminal all the same.
: > "$E2E_WORK/silent.kiss"
e2e_start "$E2E_WORK" QUORVEN_COM1="replay:silent.kiss" -- \
  bash -c 'exec "$0" /B1 /R1 > report.txt' "$program"
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
grep -qF "CONFIGURATION DATA" "$E2E_WORK/report.txt" \
  || e2e_fail "the report did not reach the redirected standard output"
e2e_screen | grep -qF "CONFIGURATION DATA" && e2e_fail "the report was shown on the screen"
e2e_type q
e2e_wait_for "Do you wish to stay in kiss mode (Y/N) ?:"
e2e_type y
e2e_expect_exit 0
e2e_expect_terminal_restored
if grep -qF "D = Toggle Dump" "$E2E_WORK/report.txt"; then
  e2e_fail "the last page was printed into the redirected standard output"
fi
e2e_tmux kill-server

# A shell from the telemetry page in the middle of a pass: the page stays
# shown while the shell runs, and comes back whole when it ends, though the
# program draws nothing on it; the console page is drawn again too.
cp "$demo" "$E2E_WORK/pass.kiss"
cp "$QUORVEN_SOURCE"/examples/[A-Z]* "$E2E_WORK/"  # the six satellites' files
e2e_start "$E2E_WORK" QUORVEN_COM1="replay:pass.kiss" SHELL=/bin/sh PS1="shell> " -- \
  "$program" /B1 /R1
e2e_wait_row 25 "D = Toggle Dump"
e2e_type t
e2e_wait_row 25 "R = Menu"
e2e_wait_for "+X Array I"
e2e_type u
e2e_wait_for "shell>"
e2e_type "echo shell-was-here"
e2e_send Enter
e2e_wait_for "shell-was-here"
e2e_type exit
e2e_send Enter
e2e_wait_row 25 "R = Menu"
e2e_expect_text_at 25 67 "R = Menu"
e2e_wait_for "+X Array I"
e2e_screen | grep -qF "shell-was-here" && e2e_fail "the shell's text stayed on the telemetry page"
e2e_type r
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
e2e_screen | grep -qF "shell-was-here" && e2e_fail "the shell's text stayed on the console page"
e2e_type q
e2e_wait_for "Do you wish to stay in kiss mode (Y/N) ?:"
e2e_type y
e2e_expect_exit 0
e2e_expect_terminal_restored
e2e_tmux kill-server

# No terminal anywhere: a new session without a controlling terminal and
# standard streams on files. The help screen has nowhere to go, but the
# program ends with its status instead of waiting for a screen.
status=0
timeout 20 setsid -w "$program" '?' < /dev/null > "$E2E_WORK/headless.txt" 2>&1 || status=$?
[[ $status == 1 ]] || e2e_fail "headless help ended with status $status, not 1"
if grep -q $'\e' "$E2E_WORK/headless.txt"; then
  e2e_fail "terminal control sequences were written without a terminal"
fi
echo "PASS: redirected output, shell and both pages, headless help"
