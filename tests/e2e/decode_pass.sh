#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Decode-file mode as an operator sees it: F, a capture made by the capture
# maker, the pause after each status frame, the end of the file; then the
# whole demonstration pass with the example satellite files.
source "$(dirname "$0")/lib.sh"

# The equation and layout files of the six satellites, and the pass.
cp "$QUORVEN_SOURCE"/examples/[A-Z]* "$QUORVEN_SOURCE"/examples/demo-pass.kiss "$E2E_WORK"/
: > "$E2E_WORK/quiet.kiss"
"$QUORVEN_BIN/tools/quorven-capture-maker" - "$E2E_WORK/small.kiss" <<'DESCRIPTION'
# channel 0 at raw 128, then a PACSAT status block, a status line, a DOVE WOD frame
frame PACSAT-1>TLM-1; info 00 00 00 00 00 80
frame PACSAT-1>STATUS; info 00 00 00 00 00 00 00 05 00 00 05 00 00 00 00 00 12 03 3C 01 07 0E
frame PACSAT-1>LSTAT; info "I P:0x1234 test\r"
frame DOVE-1>WOD; info "x"
DESCRIPTION

e2e_start "$E2E_WORK" QUORVEN_COM1=replay:quiet.kiss -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"

e2e_send F
e2e_wait_for "Input raw data file to read:"
e2e_type small.kiss
e2e_send Enter

# The pause after the status frame: the telemetry page with the hint.
e2e_wait_for "Q=Quit,space to continue"
e2e_expect_text_at 25 1 "TX:1115 BCR: 5 PWRC:1123 BT:3C WC: 7 EDAC: E"
e2e_expect_text_at 25 55 "Q=Quit,space to continue"
e2e_expect_text_at 2 1 "Rx D DISC       -2.305 k"
e2e_expect_text_at 1 74 "PACSAT"

e2e_send Space
e2e_wait_for "File end, strike a key"
e2e_expect_text_at 22 1 "LSTAT: I P:0x1234 test"
e2e_expect_text_at 1 76 "DOVE"
e2e_expect_text_at 25 45 "WOD"
[[ $(e2e_cell_style 25 45) == *"fg=3 "* ]] || e2e_fail "the decode-mode WOD marker is not brown: $(e2e_cell_style 25 45)"

e2e_send x
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
e2e_expect_row 1 ""

# The demonstration pass, every status pause answered with a space.
e2e_decode_to_end demo-pass.kiss
e2e_screen | grep -q "^BBS: " || e2e_fail "no BBS line after the pass"
e2e_screen | grep -qE "^(TX:|TXA:)" || e2e_fail "no status-byte line after the pass"
e2e_screen | grep -qE "^Array C = +-?[0-9]+\.[0-9]{3} Array P = " || e2e_fail "no power line after the pass"
e2e_send x
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"

e2e_quit y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS: decode mode"
