#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The live archive as an operator meets it: quorven, with QUORVEN_ARCHIVE
# naming a file whose directory is not there yet, says on the console page
# that the archive is away, goes on showing frames, and once the directory
# is made writes every frame it showed; at the quit nothing is left out.
# Then two stations share one PostgreSQL server of the test's own: one
# live, one importing a recording, and the passes tell them apart.
source "$(dirname "$0")/lib.sh"

archive_tool=$QUORVEN_BIN/tools/quorven-archive
cd "$E2E_WORK"
cp "$QUORVEN_SOURCE"/examples/[A-Z]* "$QUORVEN_SOURCE"/examples/demo-pass.kiss .

# What the frames were as received: the recording imported on its own.
"$archive_tool" --quiet --archive reference.sqlite import demo-pass.kiss
"$archive_tool" --archive reference.sqlite export --frames | cut -d, -f8 > reference.bytes

e2e_start "$E2E_WORK" QUORVEN_COM1=replay:demo-pass.kiss QUORVEN_ARCHIVE="$E2E_WORK/later/live.sqlite" \
  QUORVEN_STATION=north -- "$QUORVEN_BIN/quorven" COM1:9600,N,8,1 /B1 /R1
e2e_wait_for "*** archive away: cannot open $E2E_WORK/later/live.sqlite"
mkdir later
# The writer tries again every 5 s; the frames keep coming meanwhile.
E2E_TIMEOUT=30 e2e_wait_for "*** archive back: $E2E_WORK/later/live.sqlite"
e2e_quit n
e2e_expect_exit 0
if e2e_screen | grep -qF "not written to the archive"; then e2e_fail "frames were left out at the quit"; fi

"$archive_tool" --archive later/live.sqlite export --frames > live.csv
shown=$(($(wc -l < live.csv) - 1))
((shown > 20)) || e2e_fail "only $shown frames in the live archive"
cut -d, -f8 live.csv | head -n "$((shown + 1))" > live.bytes
cmp -s live.bytes <(head -n "$((shown + 1))" reference.bytes) ||
  e2e_fail "the live archive's frames are not the recording's as received"
grep -q ',north,DOVE,telemetry,DOVE-1>TLM-1  UI: PID=F0 ,' live.csv || e2e_fail "no telemetry frame of station north"
"$archive_tool" --archive later/live.sqlite passes | grep -q "north        DOVE .* live" ||
  e2e_fail "the live pass is not listed"

# Two stations, one server.
set +e
url=$(bash "$QUORVEN_SOURCE/tests/support/postgres_cluster.sh" start)
status=$?
set -e
[[ $status == 77 ]] && e2e_skip "the PostgreSQL server is not installed; the SQLite half passed"
[[ $status == 0 ]] || e2e_fail "the test server did not start"
cluster=${url#*host=}
cluster=${cluster%%&*}
trap 'bash "$QUORVEN_SOURCE/tests/support/postgres_cluster.sh" stop "$cluster"; e2e_cleanup' EXIT

head -c 3477 demo-pass.kiss > short.kiss  # the first 40 frames
e2e_tmux kill-session -t quorven
e2e_start "$E2E_WORK" QUORVEN_COM1=replay:short.kiss QUORVEN_ARCHIVE="$url" QUORVEN_STATION=north -- \
  "$QUORVEN_BIN/quorven" COM1:9600,N,8,1 /B1 /R1
e2e_wait_for "DOVE-1>"
"$archive_tool" --quiet --archive "$url" --station south import demo-pass.kiss
# The live frames go in as they come, beside the other station's import.
deadline=$((SECONDS + E2E_TIMEOUT))
north_frames() { "$archive_tool" --archive "$url" --station north passes --csv | awk -F, 'NR > 1 { n += $6 } END { print n + 0 }'; }
until [[ $(north_frames) == 40 ]]; do
  ((SECONDS < deadline)) || e2e_fail "station north has $(north_frames) of the 40 frames"
  sleep 0.2
done
e2e_quit n
e2e_expect_exit 0

"$archive_tool" --archive "$url" passes --csv > passes.csv
grep -q '^[0-9]*,north,DOVE,.*,live' passes.csv || e2e_fail "station north's pass is missing: $(cat passes.csv)"
[[ $(grep -c ',south,' passes.csv) == 4 ]] || e2e_fail "station south's four passes are missing: $(cat passes.csv)"
[[ $("$archive_tool" --archive "$url" --station north export --frames | wc -l) == 41 ]] ||
  e2e_fail "station north's frames are not all exported"
echo "PASS"
