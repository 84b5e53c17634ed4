#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The demonstration set-up: a recorded pass replayed as COM1 at the pace of
# the line settings. Its frames come only once the start-up has put the TNC
# into KISS mode, so the first frame of the pass is shown, not drained; the
# capture switched on meanwhile holds a stretch of the pass as recorded.
source "$(dirname "$0")/lib.sh"

cd "$E2E_WORK"
cp "$QUORVEN_SOURCE"/examples/[A-Z]* "$QUORVEN_SOURCE"/examples/demo-pass.kiss .

e2e_start "$E2E_WORK" QUORVEN_COM1=replay:demo-pass.kiss -- "$QUORVEN_BIN/quorven" /B1 /R1
# The second frame of the pass, and the first above it on the screen.
e2e_wait_for "uptime is 088/11:05:02"
e2e_screen | grep -qF "first over the horizon" || e2e_fail "the first frame of the pass was not shown"

e2e_capture_on "stretch.raw"
sleep 2
e2e_capture_off

# Two seconds at 480 bytes a second, whole bytes as recorded: the capture is
# a stretch of the recording, found in it as it stands.
size=$(stat -c %s stretch.raw)
((size > 0 && size <= 1500)) || e2e_fail "the capture holds $size bytes"
od -An -v -tx1 demo-pass.kiss | tr -s ' \n' ' ' > pass.hex
od -An -v -tx1 stretch.raw | tr -s ' \n' ' ' > stretch.hex
grep -qF -- "$(cat stretch.hex)" pass.hex || e2e_fail "the capture is not a stretch of the recording"

e2e_quit n
e2e_expect_exit 0
echo "PASS"
