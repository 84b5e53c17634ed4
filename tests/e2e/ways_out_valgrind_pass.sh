#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program under valgrind's memcheck in a terminal: it decodes the
# demonstration pass with F, every status pause answered, and quits with Q.
# The summary must show no error and no leak (definitely, indirectly or
# possibly lost); blocks the curses library keeps until the end are not
# leaks. A sanitizer build cannot run under valgrind, so it skips.
source "$(dirname "$0")/lib.sh"

command -v valgrind >/dev/null 2>&1 || e2e_skip "valgrind is not installed"
program=$QUORVEN_BIN/quorven
if ldd "$program" 2>/dev/null | grep -q libasan || nm "$program" 2>/dev/null | grep -q __asan_init; then
  e2e_skip "this build uses AddressSanitizer, which valgrind cannot run"
fi

# The equation and layout files of the six satellites, and the pass.
cp "$QUORVEN_SOURCE"/examples/[A-Z]* "$QUORVEN_SOURCE"/examples/demo-pass.kiss "$E2E_WORK"/
: > "$E2E_WORK/quiet.kiss"
E2E_TIMEOUT=120

# Valgrind runs one thread at a time and by default hands the lock to
# whoever asks first: the main loop, which polls without rest outside /D,
# would starve the presenter thread and the screen would stop changing.

e2e_start "$E2E_WORK" QUORVEN_COM1=replay:quiet.kiss -- \
  valgrind --tool=memcheck --fair-sched=yes --leak-check=full --errors-for-leak-kinds=definite,indirect,possible \
  --error-exitcode=99 --log-file="$E2E_WORK/memcheck.log" "$program" T /B1 /R1
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"

e2e_decode_to_end demo-pass.kiss
e2e_send x
e2e_wait_row 25 "D = Toggle Dump, T = Tlm Decode, F = Decode File, Q = Quit"
e2e_quit y
e2e_expect_terminal_restored

summary=$(grep -E "ERROR SUMMARY|definitely lost|indirectly lost|possibly lost|no leaks are possible" \
          "$E2E_WORK/memcheck.log" || true)
echo "$summary"
[[ $E2E_EXIT_STATUS == 0 ]] || { cat "$E2E_WORK/memcheck.log" >&2; e2e_fail "exit status $E2E_EXIT_STATUS"; }
grep -q "ERROR SUMMARY: 0 errors" "$E2E_WORK/memcheck.log" || { cat "$E2E_WORK/memcheck.log" >&2; e2e_fail "memcheck found errors"; }
grep -q "TIMEDIFF.DAT" <(ls "$E2E_WORK") || e2e_fail "time recording wrote no log"
echo "PASS"
