# SPDX-License-Identifier: GPL-3.0-or-later
# The prompts on a real terminal. A capture name typed in the terminal's
# UTF-8 is the file's name; an existing UTF-8 name is decoded with F; a path
# longer than the prompt's row is refused and the reason stays until a key,
# as does the reason a capture could not start. At the decode pauses and at
# the file's end, function and arrow keys go on, one press one step, also a
# key the terminal's description does not know.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $program && -x $maker ]] || e2e_skip "the program or the capture maker is not built"

menu="D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
cd "$E2E_WORK"
cp "$QUORVEN_SOURCE"/examples/[A-Z]* .  # the six satellites' files
: > silent.kiss
# Three status pauses, each under the name of another satellite.
"$maker" - "été.kiss" <<'DESCRIPTION' || e2e_fail "the capture maker failed"
frame PACSAT-1>STATUS; info 00*30
frame DOVE-1>STATUS; info 00*30
frame WEBER-1>STATUS; info 00*30
DESCRIPTION

e2e_start "$E2E_WORK" QUORVEN_COM1="replay:silent.kiss" -- "$program" /B1 /R1
e2e_wait_row 25 "$menu"

# A name with characters of two kinds: é is in the PC's set, € is not and
# shows as the stand-in square.
e2e_type d
e2e_wait_for "Input raw data dump file:"
e2e_type "pass-é€.kiss"
e2e_wait_row 1 "Input raw data dump file: pass-é■.kiss"
e2e_send Enter
e2e_wait_row 25 "> DISK"
[[ -f "pass-é€.kiss" ]] || e2e_fail "the capture is not under the name typed: $(ls)"
e2e_capture_off

# 60 characters, six more than the row holds behind the prompt: refused.
long=captures/station-one/2026-12-23/a-long-name-for-a-passe.kiss
((${#long} == 60)) || e2e_fail "the long name is ${#long} characters"
mkdir -p captures/station-one/2026-12-23
e2e_type d
e2e_wait_for "Input raw data dump file:"
e2e_type "$long"
e2e_send Enter
e2e_wait_for "Error opening file: File name too long"
e2e_wait_for "Strike a key"
sleep 0.3
# The full row took the cursor onto row 2, and Enter on to row 3.
e2e_expect_row 1 "Input raw data dump file: ${long:0:54}"
e2e_expect_row 3 "Error opening file: File name too long"
e2e_send F2
e2e_wait_row 25 "$menu"
[[ -z $(find captures -type f) ]] || e2e_fail "a file was written under a cut name: $(find captures -type f)"

# A name that cannot be opened: the reason stays on the prompt.
e2e_type d
e2e_wait_for "Input raw data dump file:"
e2e_type "no-such-directory/pass.kiss"
e2e_send Enter
e2e_wait_for "Error opening file: No such file or directory"
sleep 0.3
e2e_expect_row 3 "Strike a key"
e2e_send Space
e2e_wait_row 25 "$menu"

# The existing UTF-8 name, decoded; a step for each key at each pause.
e2e_type f
e2e_wait_for "Input raw data file to read:"
e2e_type "été.kiss"
e2e_send Enter
# Each satellite's name is drawn once its pause has been answered.
e2e_wait_row 25 "Q=Quit,space to continue"
e2e_send F5
e2e_wait_row 1 "PACSAT"
sleep 0.3
e2e_expect_row 1 "PACSAT"
e2e_expect_row 25 "Q=Quit,space to continue"
e2e_send Up
e2e_wait_row 1 "DOVE"
sleep 0.3
e2e_expect_row 1 "DOVE"
e2e_expect_row 25 "Q=Quit,space to continue"
# Ctrl-Shift-F12, a key the terminal's description does not list: curses
# passes its sequence on unknown.
e2e_type $'\e[24;6~'
e2e_wait_for "File end, strike a key"
e2e_expect_row 1 "WEBER"
e2e_send F1
e2e_wait_row 25 "$menu"

e2e_quit y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS: UTF-8 names, long names refused, reasons kept, keys without characters at the pauses"
