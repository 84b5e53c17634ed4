#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The programs without a screen link neither curses nor program control,
# and, reading captures only, no serial driver.
# Usage: screenless_programs.sh PROGRAM-WITH-SCREEN SCREENLESS-PROGRAM...
# The first, which does link curses and the serial drivers, shows that the
# checks can see them.
set -u
status=0
curses_in() { ldd "$1" | grep -E 'lib(ncurses|tinfo)'; nm -C "$1" | grep -E ' [TU] (initscr|newterm|setupterm)$'; }
# The port's opening, its receive ring and the device's reader.
serial_drivers_in() {
    nm -C "$1" | grep -E ' T (serial::(OpenSerialPort|InstallReceiveDriver|PeekReceivedRun)|platform::Serial(Initialise|Stop))\('
}

with_screen=$1
shift
if [ -z "$(curses_in "$with_screen")" ]; then
    echo "FAIL: no curses seen in $with_screen, so the check sees nothing" >&2
    status=1
fi
if [ -z "$(serial_drivers_in "$with_screen")" ]; then
    echo "FAIL: no serial driver seen in $with_screen, so the check sees nothing" >&2
    status=1
fi
for program in "$@"; do
    found=$(curses_in "$program")
    if [ -n "$found" ]; then
        echo "FAIL: $program links curses:" >&2
        echo "$found" >&2
        status=1
    fi
    drivers=$(serial_drivers_in "$program")
    if [ -n "$drivers" ]; then
        echo "FAIL: $program links the serial drivers:" >&2
        echo "$drivers" >&2
        status=1
    fi
    control=$(nm -C "$program" | grep -c ' control::')
    if [ "$control" -ne 0 ]; then
        echo "FAIL: $program holds $control symbols of program control" >&2
        status=1
    fi
done
exit $status
