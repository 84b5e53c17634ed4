#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The command shell of key U as an operator meets it: the status line
# (the satellite and a running capture's " > DISK ") stands again when the
# shell ends; a shell told to suspend itself gives the terminal back as a
# shell that ends does, instead of leaving the program waiting on it for
# ever; and at quit the terminal shows what it showed before the program,
# not the shell's text.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $program && -x $maker ]] || e2e_skip "the program or the capture maker is not built"
bash_shell=$(command -v bash) || e2e_skip "bash is not installed"

menu="D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
cd "$E2E_WORK"
cp "$QUORVEN_SOURCE/examples/PACSAT" .
echo 'frame PACSAT-1>TLM-1; info 00 00 00 00 00 80' | "$maker" - pass.kiss || e2e_fail "the capture maker failed"

# The pane shows a line of its own before the program starts: the terminal
# as the program found it.
# shell_prompt: key U, then until the shell's prompt stands.
shell_prompt() {
  e2e_type u
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until e2e_screen | grep -qE '[$#] *$'; do
    ((SECONDS < deadline)) || e2e_fail "the shell's prompt did not appear"
    sleep 0.1
  done
}

e2e_start "$E2E_WORK" SHELL="$bash_shell" HOME="$E2E_WORK" QUORVEN_COM1="kiss:replay:pass.kiss" \
  -- bash -c 'echo "BEFORE THE PROGRAM"; exec "$0" "$@"' "$program"
e2e_wait_row 25 " PACSAT"
e2e_capture_on capture.kiss
e2e_wait_row 25 " PACSAT > DISK"
e2e_expect_text_at 25 65 " PACSAT > DISK "

shell_prompt
e2e_type "echo SHELL-WAS-HERE"
e2e_send Enter
e2e_wait_for "SHELL-WAS-HERE"
e2e_type exit
e2e_send Enter
e2e_wait_row 25 "$menu"
e2e_wait_row 25 " PACSAT > DISK"
e2e_expect_text_at 25 65 " PACSAT > DISK "
e2e_expect_style 25 65 15 "fg=11 bg=4 blink=0"

# suspend stops the shell; the program takes the terminal back and hangs
# the stopped shell up, as at a shell that ends.
shell_prompt
e2e_type suspend
e2e_send Enter
e2e_wait_row 25 "$menu"
e2e_wait_row 25 " PACSAT > DISK"
e2e_type t
e2e_wait_row 25 "R = Menu"
e2e_type r
e2e_wait_row 25 "$menu"
[[ -z $(ps -o pid= --ppid "$(cat "$E2E_WORK/pid")") ]] || e2e_fail "the suspended shell was left behind"

e2e_capture_off
e2e_type q
e2e_expect_exit 0
e2e_expect_terminal_restored
e2e_expect_row 1 "BEFORE THE PROGRAM"
e2e_screen | grep -qF "SHELL-WAS-HERE" && e2e_fail "the shell's text came back after the quit"
e2e_tmux kill-server

# A termination signal while the shell runs: the shell is hung up, and the
# terminal is left on its normal screen, without the shell's text (the last
# page printed below what it showed before).
e2e_start "$E2E_WORK" SHELL="$bash_shell" HOME="$E2E_WORK" QUORVEN_COM1="kiss:replay:pass.kiss" \
  -- bash -c 'echo "BEFORE THE PROGRAM"; exec "$0" "$@"' "$program"
e2e_wait_row 25 " PACSAT"
shell_prompt
e2e_type "echo SHELL-WAS-HERE"
e2e_send Enter
e2e_wait_for "SHELL-WAS-HERE"
e2e_signal TERM
e2e_expect_exit 143
e2e_expect_terminal_restored
e2e_screen | grep -qF "SHELL-WAS-HERE" && e2e_fail "the shell's text stayed after the signal"
echo "PASS: the status after the shell, a suspended shell, the terminal as found"
