#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The programs without a screen link neither curses nor program control.
# Usage: screenless_programs.sh PROGRAM-WITH-SCREEN SCREENLESS-PROGRAM...
# The first, which does link curses, shows that the check can see it.
set -u
status=0
curses_in() { ldd "$1" | grep -E 'lib(ncurses|tinfo)'; nm -C "$1" | grep -E ' [TU] (initscr|newterm|setupterm)$'; }

with_screen=$1
shift
if [ -z "$(curses_in "$with_screen")" ]; then
    echo "FAIL: no curses seen in $with_screen, so the check sees nothing" >&2
    status=1
fi
for program in "$@"; do
    found=$(curses_in "$program")
    if [ -n "$found" ]; then
        echo "FAIL: $program links curses:" >&2
        echo "$found" >&2
        status=1
    fi
    control=$(nm -C "$program" | grep -c ' control::')
    if [ "$control" -ne 0 ]; then
        echo "FAIL: $program holds $control symbols of program control" >&2
        status=1
    fi
done
exit $status
