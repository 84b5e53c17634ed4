# SPDX-License-Identifier: GPL-3.0-or-later
# A terminal that cannot show the pages is refused at once with a message
# that says why, before any device is opened: never a program that runs
# unseen on it and cannot be quit.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
[[ -x $program ]] || e2e_skip "no program at $program"

check_refused() {
  local type=$1 message=$2
  # The device named does not exist: had the port been opened, its error
  # would be on the screen too.
  e2e_start "$E2E_WORK" QUORVEN_COM1="$E2E_WORK/no-such-line" TERM="$type" -- "$program" /B1 /R1
  e2e_expect_exit 2
  e2e_expect_terminal_restored
  e2e_wait_for "$message"
  e2e_screen | grep -qF "Cannot open" && e2e_fail "TERM=$type: the port was opened"
  e2e_tmux kill-server
}

check_refused dumb "QUORVEN needs a terminal that can place the cursor; TERM=dumb cannot"
check_refused no-such-terminal "QUORVEN does not know the terminal type TERM=no-such-terminal"
check_refused "" "QUORVEN needs the terminal's type in TERM, which is not set"
echo "PASS: terminals that cannot show the pages are refused with the reason"
