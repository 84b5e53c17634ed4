# SPDX-License-Identifier: GPL-3.0-or-later
# A message that ends the program stays readable on the terminal after the
# end, whatever page was shown and wherever standard output went: the
# missing equation file with the telemetry page shown (live after T, and in
# decode mode, which always shows it), and the port error and the missing
# file with standard output in a file, where the message also stays.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

program=$QUORVEN_BIN/quorven
simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $program && -x $simulator && -x $maker ]] || e2e_skip "the program, the simulator or the capture maker is not built"

oops="OOPS, you forgot to leave the tlm eqn files around!"
cd "$E2E_WORK"
echo 'frame WEBER-1>TLM-1; info 00 00 2A 10' > weber.txt
"$maker" weber.txt weber.kiss || e2e_fail "the capture maker failed"
: > silent.kiss

# The line after the message names the file and where it was looked for.
expect_missing_weber() {
  e2e_expect_exit 2
  e2e_expect_terminal_restored
  e2e_wait_for "$oops"
  e2e_wait_for "$E2E_WORK/WEBER: No such file or directory"
  e2e_tmux kill-server
}

# Live, with the telemetry page shown when the frame comes.
simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
"$simulator" --link link --frames weber.kiss --on-signal >/dev/null &
simulator_pid=$!
e2e_wait_for_file link
e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" -- "$program" /B1 /R1
e2e_wait_row 25 "D = Toggle Dump"
e2e_type t
deadline=$((SECONDS + E2E_TIMEOUT))
until [[ -z $(e2e_row 25) ]]; do
  ((SECONDS < deadline)) || e2e_fail "the telemetry page was not shown"
  sleep 0.05
done
kill -USR1 "$simulator_pid"
expect_missing_weber

# Decode mode.
e2e_start "$E2E_WORK" QUORVEN_COM1="replay:silent.kiss" -- "$program" /B1 /R1
e2e_wait_row 25 "D = Toggle Dump"
e2e_type f
e2e_wait_for "Input raw data file to read:"
e2e_type weber.kiss
e2e_send Enter
expect_missing_weber

# Standard output in a file: the message there and on the terminal.
e2e_start "$E2E_WORK" QUORVEN_COM1="replay:silent.kiss" -- \
  bash -c 'exec "$0" /B1 /R1 > report.txt' "$program"
e2e_wait_row 25 "D = Toggle Dump"
e2e_type f
e2e_wait_for "Input raw data file to read:"
e2e_type weber.kiss
e2e_send Enter
expect_missing_weber
grep -qF "$oops" report.txt || e2e_fail "the message did not stay in the redirected standard output"

# The port error goes to standard error, which is still the terminal while
# standard output is a file; with standard error in a file too, it is in
# that file and on the terminal.
for streams in '> report.txt' '> report.txt 2> errors.txt'; do
  rm -f report.txt errors.txt
  e2e_start "$E2E_WORK" QUORVEN_COM1="$E2E_WORK/no-such-line" -- \
    bash -c "exec \"\$0\" /B1 /R1 $streams" "$program"
  e2e_expect_exit 2
  e2e_expect_terminal_restored
  e2e_wait_for "Cannot open COM1 device $E2E_WORK/no-such-line"
  grep -qF "CONFIGURATION DATA" report.txt || e2e_fail "the report did not reach the file ($streams)"
  if [[ $streams == *errors.txt* ]]; then
    grep -qF "Cannot open COM1 device" errors.txt || e2e_fail "the port error did not stay in its file"
  fi
  e2e_tmux kill-server
done
echo "PASS: fatal messages readable after the end, whatever page and wherever the streams went"
