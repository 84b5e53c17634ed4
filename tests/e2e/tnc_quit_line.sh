#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# At quit the line is left as the program found it: the 12 bytes that take
# the TNC out of KISS mode all reach it (the output drains before DTR and
# RTS drop and the line is closed), and the line has its own settings back
# (here cooked at 9600 baud), not the program's raw 4800 baud.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
[[ -x $simulator ]] || e2e_skip "the simulator is not built"

cd "$E2E_WORK"
"$simulator" --link link --log heard.log >/dev/null &
simulator_pid=$!
trap 'kill "$simulator_pid" 2>/dev/null || true; e2e_cleanup' EXIT
e2e_wait_for_file link
line=$(cat link)
stty -F "$line" sane 9600 || e2e_fail "the line cannot be set"
stty -F "$line" -g > before

e2e_start "$E2E_WORK" QUORVEN_COM1="$line" -- "$QUORVEN_BIN/quorven" /B1 /R1
e2e_wait_for "D = Toggle Dump"
[[ $(stty -F "$line" -g) != "$(cat before)" ]] || e2e_fail "the program did not set the line"
e2e_quit n
e2e_expect_exit 0
e2e_expect_terminal_restored

[[ $(stty -F "$line" -g) == "$(cat before)" ]] \
  || e2e_fail "the line was left as $(stty -F "$line" -a | head -1), not as it was found"
leave="c0 c0 05 00 c0 0d 0d c0 c0 c0 ff c0 "
heard=$(awk '{ printf "%s ", $2 }' heard.log)
[[ $heard == *"$leave" ]] || e2e_fail "at quit the TNC heard: $heard"
echo "PASS"
