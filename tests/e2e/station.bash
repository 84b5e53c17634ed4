# SPDX-License-Identifier: GPL-3.0-or-later
# What the end-to-end tests of quorven-station share; sourced after lib.sh,
# in the test's work directory.

station=$QUORVEN_BIN/tools/quorven-station
python=/usr/bin/python3
[[ -x $python ]] || python=python3
here=$QUORVEN_SOURCE/tests/e2e
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; e2e_cleanup' EXIT

# until COMMAND succeeds, or the test fails after E2E_TIMEOUT seconds
until_true() {
  local what=$1
  shift
  local deadline=$((SECONDS + E2E_TIMEOUT))
  until "$@"; do
    ((SECONDS < deadline)) || e2e_fail "waited in vain for $what"
    sleep 0.1
  done
}
size_is() { [[ -f $1 && $(stat -c %s "$1") -eq $2 ]]; }
logged() { grep -q -- "$1" station.err 2>/dev/null; }
posted() { [[ $(grep -c "\"status\": $1" sids/posts.jsonl 2>/dev/null) -ge $2 ]]; }

# write_station_file DEVICE KISS_PORT SIDS_PORT: station.toml in the form
# the example gives.
write_station_file() {
  cat > station.toml <<TOML
[station]
name = "home"            # the archive's station name
callsign = "N0CALL"      # the SiDS source
latitude = 48.137        # degrees, north positive
longitude = -11.575      # degrees, east positive

[tnc]
device = "$1"
line = "COM1:9600,N,8,1"

[records]
directory = "$E2E_WORK/records"
archive = "$E2E_WORK/archive.sqlite"
satellites = "$QUORVEN_SOURCE/examples"

[serve]
kiss = "127.0.0.1:$2"

[[forward]]
url = "http://127.0.0.1:$3/api/telemetry/"
norad = { PACSAT = 20439, DOVE = 20440, WEBER = 20441, LUSAT = 20442, ITMSAT = 22826 }
TOML
}

# The SiDS server of the tests in sids/, its port in sids/port.
start_sids_server() {
  mkdir -p sids
  (cd sids && exec "$python" "$here/sids_server.py") &
  pids+=($!)
  e2e_wait_for_file sids/port
}

# No terminal: a session of its own, nothing on standard input.
start_station() {
  : > station.err
  setsid "$station" --config station.toml </dev/null >station.out 2>station.err &
  station_pid=$!
  pids+=("$station_pid")
  until_true "the station to start" logged "day's capture opened"
}
stop_station() {
  local began=$(date +%s%N) status=0
  kill -TERM "$station_pid"
  wait "$station_pid" || status=$?
  echo "quorven-station ended $(( ($(date +%s%N) - began) / 1000000 )) ms after SIGTERM, status $status"
  [[ $status -eq 0 ]] || { cat station.err >&2; e2e_fail "the station ended with status $status"; }
  logged "stopped:" || e2e_fail "no stop line in the log"
}

