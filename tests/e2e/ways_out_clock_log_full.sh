#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The clock log on a disk that fills up: the program runs in a directory
# that is a tmpfs of 32 KiB (in a mount namespace of its own, so nothing of
# the machine is touched), with the capture on and time recording on, and
# the TNC sends far more than the disk holds. "TIMEDIFF.DAT" must hold whole
# lines only (no record cut short, nothing glued onto a cut one), every
# section header whole, and each record under the header of the satellite
# whose clock it compares: a header that found no room leaves no section,
# so the records after it are not logged under the satellite before.
source "$(dirname "$0")/lib.sh"

simulator=$QUORVEN_BIN/tools/quorven-tnc-simulator
maker=$QUORVEN_BIN/tools/quorven-capture-maker
[[ -x $simulator && -x $maker ]] || e2e_skip "the simulator or the capture maker is not built"

cd "$E2E_WORK"
mkdir probe disk out
unshare --user --map-root-user --mount sh -c 'mount -t tmpfs -o size=16k probe "$0"' probe 2>/dev/null \
  || e2e_skip "no mount namespace to make a small disk in (unshare --user --mount)"

pacsat_time="Sat May 21 09:05:07 1994"
dove_time="Sat May 21 09:12:33 1994"
{
  for i in $(seq 1 120); do
    echo "frame PACSAT-1>TIME-1; info \"PHT: uptime is 132/07:41:22.  Time is $pacsat_time\\r\""
    echo "frame PACSAT-1>QST; info \"BULLETIN $i \" \"-\"*200 \"\\r\""
  done
  for i in $(seq 1 20); do
    echo "frame DOVE-1>TIME-1; info \"DOVE: uptime is 088/11:10:00.  Time is $dove_time\\r\""
  done
  echo 'frame Q1ABC>CQ; info "LAST FRAME ON A FULL DISK\r"'
} > frames.txt
"$maker" frames.txt frames.kiss || e2e_fail "the capture maker failed"
# One channel each is all the decode needs; the files take little of the disk.
echo "00    Volts:         0.0          0.1          0.0          V" > PACSAT
cp PACSAT DOVE

simulator_pid=
trap 'kill $simulator_pid 2>/dev/null || true; e2e_cleanup' EXIT
"$simulator" --link link --frames frames.kiss --on-signal --rate 20000 >/dev/null &
simulator_pid=$!
for _ in $(seq 100); do [[ -f link ]] && break; sleep 0.05; done
[[ -f link ]] || e2e_fail "the simulator did not name its line"

# The files are copied out of the small disk before it goes with its
# namespace.
e2e_start "$E2E_WORK" QUORVEN_COM1="$(cat link)" TZ=UTC0 -- \
  unshare --user --map-root-user --mount bash -c '
    mount -t tmpfs -o size=32k quorven-disk disk || exit 90
    cp PACSAT DOVE disk/ && cd disk || exit 91
    "$0" T /B1 /R1
    status=$?
    cp -p TIMEDIFF.DAT ../out/ 2>/dev/null
    df -k . > ../out/df.txt
    exit $status' "$QUORVEN_BIN/quorven"
e2e_wait_for "D = Toggle Dump"
e2e_capture_on pass.raw
kill -USR1 "$simulator_pid"
e2e_wait_for "LAST FRAME ON A FULL DISK"
e2e_quit y
e2e_expect_exit 0
e2e_expect_terminal_restored

log=out/TIMEDIFF.DAT
[[ -s $log ]] || e2e_fail "no TIMEDIFF.DAT was written"
[[ $(tail -c 2 "$log" | od -An -c | tr -d ' ') == '\r\n' ]] || e2e_fail "TIMEDIFF.DAT ends in a torn line"

# Each line whole and in its place: the header's lines in their order, and
# records whose spacecraft clock is the one of their section's satellite.
declare -A spacecraft_seconds=(
  [PACSAT]=$(TZ=UTC0 date -d "${pacsat_time:4}" +%s)
  [DOVE]=$(TZ=UTC0 date -d "${dove_time:4}" +%s)
)
record='^ [0-9]{2} [A-Z][a-z]{2} [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} +([0-9]+) +([0-9]+) +-?[0-9]+$'
heads='<-------GROUND STATION TIME-------> <-SATELLITE TIME-> <--DIFFERENCE-->'
units='                                                       <--(SECONDS)--->'
section= expect=title records=0
while IFS= read -r line; do
  [[ $line == *$'\r' ]] || e2e_fail "a line without its CR: \"$line\""
  line=${line%$'\r'}
  case $expect in
    title)
      if [[ $line =~ ^Ground\ Station\ -\ Spacecraft\ Time\ Comparison\ Data\ for\ (PACSAT|DOVE)$ ]]; then
        section=${BASH_REMATCH[1]} expect=blank
      elif [[ $line =~ $record ]]; then
        [[ -n $section ]] || e2e_fail "a record before any section: \"$line\""
        [[ ${BASH_REMATCH[2]} == "${spacecraft_seconds[$section]}" ]] \
          || e2e_fail "a record under the $section section compares another clock: \"$line\""
        records=$((records + 1))
      elif [[ -n $line ]]; then
        e2e_fail "a line that is neither a header nor a record: \"$line\""
      fi ;;
    blank) [[ -z $line ]] || e2e_fail "the header of $section is not whole"; expect=heads ;;
    heads) [[ $line == "$heads" ]] || e2e_fail "the header of $section is not whole"; expect=units ;;
    units) [[ $line == "$units" ]] || e2e_fail "the header of $section is not whole"; expect=empty ;;
    empty) [[ -z $line ]] || e2e_fail "the header of $section is not whole"; expect=title ;;
  esac
done < "$log"
[[ $expect == title ]] || e2e_fail "the last header is not whole"
((records > 0)) || e2e_fail "not even the first record was logged"
# The disk filled before the end, or nothing here was tested.
((records < 140)) || e2e_fail "all 140 records fitted: the disk never filled ($(cat out/df.txt))"
echo "PASS: $records whole records of 140 on a full disk"
