# SPDX-License-Identifier: GPL-3.0-or-later
# Bytes of a received frame that are no text show as the PC showed them,
# through its character set: 01 a smiling face, 03 a heart, B0 a light
# shade, DB a full block, E1 a sharp s. The locale of the test says nothing
# of UTF-8, so the program has to choose one itself to show them at all.
# A bell byte in a PACSAT LSTAT line, which the telemetry page is written
# with as the BIOS wrote strings, rings the terminal's bell.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $program && -x $maker ]] || e2e_skip "no program at $program or $maker"

"$maker" - "$E2E_WORK/glyphs.kiss" <<'DESCRIPTION'
frame W1AW-1>CQ; info 41 01 03 B0 DB E1 42
frame PACSAT-1>LSTAT; info 49 20 50 07 0D
DESCRIPTION
cp "$QUORVEN_SOURCE"/examples/PACSAT "$E2E_WORK/"

e2e_start "$E2E_WORK" QUORVEN_COM1=replay:glyphs.kiss LC_ALL=C -- "$program" /B1 /R1
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
e2e_wait_for "W1AW-1>CQ"
e2e_wait_for "A☺♥░█ßB"
e2e_wait_for "PACSAT-1>LSTAT"
deadline=$((SECONDS + E2E_TIMEOUT))
until [[ $(e2e_tmux display-message -p -t quorven '#{window_bell_flag}') == 1 ]]; do
  ((SECONDS < deadline)) || e2e_fail "the bell did not ring"
  sleep 0.1
done
e2e_type q
e2e_wait_for "Do you wish to stay in kiss mode (Y/N) ?:"
e2e_type y
e2e_expect_exit 0
e2e_expect_terminal_restored
echo "PASS: the frame's bytes show as code page 437 glyphs, and a bell rings"
