# SPDX-License-Identifier: GPL-3.0-or-later
# The presents of a few changed cells are sent by the presenter itself,
# not by curses: while the demonstration pass streams in, the telemetry
# page changes some fields a frame. What the terminal then shows, colours
# and attributes included, must be exactly what curses shows when it
# paints the whole page afresh, as it does after a change of the
# terminal's size.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
[[ -x $program && -x $simulator ]] || e2e_skip "the program or the simulator is not built"
demo=$QUORVEN_SOURCE/examples/demo-pass.kiss
[[ -f $demo ]] || e2e_skip "no recorded pass at $demo"

cd "$E2E_WORK"
cp "$QUORVEN_SOURCE"/examples/[A-Z]* .
simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
# The pass at 40,000 bytes a second, some 300 frames a second: many
# presents of a few changed fields each.
"$simulator" --link link --frames "$demo" --rate 40000 --after-kiss --wait 1000 >/dev/null &
simulator_pid=$!
e2e_wait_for_file link

e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" -- "$program" /B1 /R1
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
e2e_type t

# The screen once it has stood still for a second: the pass is over.
settled_screen() {
  local before now deadline=$((SECONDS + E2E_TIMEOUT))
  before=$(e2e_screen_colour)
  while :; do
    sleep 1
    now=$(e2e_screen_colour)
    [[ $now == "$before" ]] && break
    ((SECONDS < deadline)) || e2e_fail "the screen did not settle"
    before=$now
  done
  printf '%s\n' "$now"
}

settled_screen > presented.txt
grep -qF "LUSAT" presented.txt || e2e_fail "the telemetry page did not show the pass's last satellite"

# A change of size makes curses forget the terminal and paint it whole.
e2e_resize 81 25
sleep 0.5
e2e_resize 80 25
settled_screen > repainted.txt
diff presented.txt repainted.txt >&2 || e2e_fail "the page as presented differs from the page painted afresh"

# The capture's marker, a few cells in colours of their own beside the
# menu, is a present of a few cells too.
e2e_type d
e2e_wait_for "Input raw data dump file:"
e2e_type capture.raw
e2e_send Enter
e2e_wait_row 25 "> DISK"
settled_screen > presented.txt
e2e_resize 81 25
sleep 0.5
e2e_resize 80 25
settled_screen > repainted.txt
diff presented.txt repainted.txt >&2 || e2e_fail "the capture's marker as presented differs from the one painted afresh"
e2e_type d

e2e_type q
e2e_wait_for "Do you wish to stay in kiss mode (Y/N) ?:"
e2e_type y
e2e_expect_exit 0
e2e_expect_terminal_restored
