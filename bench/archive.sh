#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The archive's costs at the scale of a year of one station: 10 passes a day
# of 500 frames, 365 days (1,825,000 frames), made up by make_passes.py from
# the demonstration pass, one capture a day.
#
#   csv     quorven-export's CSV of the whole year, in one capture: the
#           reference rate (the import must keep a third of it)
#   import  the whole year imported into a new archive, a capture (a day)
#           a transaction
#   series  six months of one channel (PACSAT channel 30) out of the
#           year's archive, as CSV
#   day     one day's passes, one day's series of that channel and one
#           day's export as JSON Lines, out of the middle of the archive
#   size    the archive's size per frame
#   bulk    the same rows into the same tables and indexes of a new
#           archive by the database's own bulk load, beside the import:
#           SQLite's INSERT ... SELECT in key order out of the imported
#           archive (attached) in one transaction, with the writer's
#           settings (WAL, synchronous=NORMAL, the same page and cache
#           sizes); PostgreSQL's COPY of each table, written out of the
#           imported database in key order first, in one transaction
#
# The script's PostgreSQL server flushes to the disk (fsync=on) as a
# station's would; QUORVEN_PG_FSYNC=off leaves the flushes out.
#
# each on SQLite and, where the server is installed, on a PostgreSQL
# server of the script's own (tests/support/postgres_cluster.sh).
#
#   bench/archive.sh [--smoke] [--days N]
#
# QUORVEN_BIN names the build directory (build/release unless told, with
# the tools in tools/). --smoke makes it two days of two passes, for the
# test run that proves the script works. Times are wall clock from date
# +%s.%N; the machine is shared, so compare the ratios of one run. Exit
# status 77: python3 or the programs are missing.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
days=365
per_day=10
frames=500
while [[ $# -gt 0 ]]; do
  case $1 in
    --smoke) days=2; per_day=2; frames=100 ;;
    --days) days=$2; shift ;;
    *) echo "usage: $0 [--smoke] [--days N]" >&2; exit 2 ;;
  esac
  shift
done

bin=$(cd "${QUORVEN_BIN:-$source_dir/build/release}" && pwd)
archive=$bin/tools/quorven-archive
export_tool=$bin/tools/quorven-export
command -v python3 >/dev/null || { echo "SKIP: python3 is not installed"; exit 77; }
[[ -x $archive && -x $export_tool ]] || { echo "SKIP: no quorven-archive in $bin/tools"; exit 77; }

work=$(mktemp -d "${TMPDIR:-/tmp}/quorven-bench-archive.XXXXXX")
cluster=
cleanup() {
  [[ -n $cluster ]] && bash "$source_dir/tests/support/postgres_cluster.sh" stop "$cluster"
  rm -rf "$work"
}
trap cleanup EXIT
export QUORVEN_SATELLITES=$source_dir/examples

now() { date +%s.%N; }
since() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.3f", a - b }'; }
rate() { awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

python3 "$source_dir/bench/make_passes.py" --out "$work/year" --days "$days" --per-day "$per_day" --frames "$frames"
total=$((days * per_day * frames))
captures=("$work"/year/*.kiss)
cat "${captures[@]}" > "$work/year.kiss"
first_day=$(basename "${captures[0]}" .kiss)
half_year_end=$(date -u -d "$first_day + 181 days" +%F)
middle_day=$(date -u -d "$first_day + $((days / 2)) days" +%F)

start=$(now)
"$export_tool" "$work/year.kiss" > /dev/null
export_seconds=$(since "$start")
export_rate=$(rate "$total" "$export_seconds")
printf 'quorven-export CSV of %d days, %d frames: %.1f s, %d frames/s\n' "$days" "$total" "$export_seconds" \
  "$export_rate"
rm "$work/year.kiss"

measure() {
  local engine=$1 location=$2 size_command=$3
  start=$(now)
  "$archive" --quiet --archive "$location" import "${captures[@]}"
  local seconds
  seconds=$(since "$start")
  import_seconds=$seconds
  local import_rate
  import_rate=$(rate "$total" "$seconds")
  printf '%s import of %d days, %d frames: %.1f s, %d frames/s = %s of the CSV rate\n' "$engine" "$days" \
    "$total" "$seconds" "$import_rate" "$(ratio "$import_rate" "$export_rate")"

  start=$(now)
  local points
  points=$("$archive" --archive "$location" series 30 --satellite PACSAT --from "$first_day" --to "$half_year_end" |
    wc -l)
  seconds=$(since "$start")
  printf '%s series of six months (%s to %s), %d readings: %.3f s\n' "$engine" "$first_day" "$half_year_end" \
    "$((points - 1))" "$seconds"

  # One day in the middle: what a dashboard asks for, which must cost the
  # same in a year's archive as in a week's.
  start=$(now)
  points=$("$archive" --archive "$location" passes --from "$middle_day" --to "$middle_day" | wc -l)
  seconds=$(since "$start")
  printf '%s passes of one day (%s), %d passes: %.3f s\n' "$engine" "$middle_day" "$((points - 1))" "$seconds"
  start=$(now)
  points=$("$archive" --archive "$location" series 30 --satellite PACSAT --from "$middle_day" --to "$middle_day" |
    wc -l)
  seconds=$(since "$start")
  printf '%s series of one day (%s), %d readings: %.3f s\n' "$engine" "$middle_day" "$((points - 1))" "$seconds"
  start=$(now)
  points=$("$archive" --archive "$location" export --jsonl --from "$middle_day" --to "$middle_day" | wc -l)
  seconds=$(since "$start")
  printf '%s export of one day (%s), %d frames: %.3f s\n' "$engine" "$middle_day" "$points" "$seconds"

  local bytes
  bytes=$($size_command)
  printf '%s size: %d bytes, %s bytes a frame\n' "$engine" "$bytes" "$(rate "$bytes" "$total")"
}

sqlite_size() {
  # What a write-ahead log still holds belongs to the archive too (the last
  # connection to close folds it in and removes it).
  cat "$work"/year.sqlite* | wc -c
}
measure SQLite "$work/year.sqlite" sqlite_size

# The tables in the order they were made, which is an order their foreign
# keys allow; SQLite's own counters are left to it.
sqlite_tables() {
  sqlite3 "$1" "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY rowid"
}
bulk_sqlite() {
  local from=$work/year.sqlite to=$work/bulk.sqlite
  rm -f "$to"*
  {
    echo "PRAGMA page_size=16384; PRAGMA journal_mode=WAL;"
    sqlite3 "$from" .schema
  } | sqlite3 "$to" > /dev/null
  local statements="PRAGMA synchronous=NORMAL; PRAGMA cache_size=-65536; PRAGMA temp_store=MEMORY;"
  statements+=" PRAGMA wal_autocheckpoint=4096; PRAGMA foreign_keys=ON; ATTACH '$from' AS year; BEGIN;"
  local table
  for table in $(sqlite_tables "$from"); do
    statements+=" INSERT INTO main.$table SELECT * FROM year.$table;"
  done
  statements+=" COMMIT;"
  start=$(now)
  sqlite3 "$to" "$statements" > /dev/null
  local seconds
  seconds=$(since "$start")
  printf 'SQLite bulk insert of the same rows in key order: %.1f s; the import takes %s x as long\n' "$seconds" \
    "$(ratio "$import_seconds" "$seconds")"
  rm -f "$to"*
}
bulk_sqlite

set +e
url=$(QUORVEN_PG_FSYNC=${QUORVEN_PG_FSYNC:-on} bash "$source_dir/tests/support/postgres_cluster.sh" start)
status=$?
set -e
if [[ $status == 77 ]]; then
  echo "PostgreSQL: the server is not installed; left out"
  exit 0
fi
((status == 0)) || { echo "the PostgreSQL server did not start" >&2; exit 1; }
cluster=${url#*host=}
cluster=${cluster%%&*}
year_url=$(bash "$source_dir/tests/support/postgres_cluster.sh" createdb "$cluster" year)
postgres_size() {
  psql -X -A -t -h "$cluster" -U archive -d year -c "SELECT pg_database_size('year')"
}
measure PostgreSQL "$year_url" postgres_size

# Each table written out in the order of its key, then COPY of every table
# into a new database made with the same tables and indexes.
bulk_postgres() {
  bash "$source_dir/tests/support/postgres_cluster.sh" createdb "$cluster" bulk > /dev/null
  pg_dump -h "$cluster" -U archive --schema-only --no-owner year | psql -X -q -h "$cluster" -U archive -d bulk > /dev/null
  local tables table copy="BEGIN;"
  tables=$(psql -X -A -t -h "$cluster" -U archive -d year -c \
    "SELECT c.relname FROM pg_class c JOIN pg_namespace n ON n.oid = c.relnamespace
     WHERE c.relkind = 'r' AND n.nspname = 'public' ORDER BY c.oid")
  for table in $tables; do
    psql -X -q -h "$cluster" -U archive -d year -c "\\copy (SELECT * FROM $table ORDER BY 1) TO '$work/$table.copy'"
    copy+=" \\copy $table FROM '$work/$table.copy'"$'\n'
  done
  copy+="COMMIT;"
  start=$(now)
  psql -X -q -v ON_ERROR_STOP=1 -h "$cluster" -U archive -d bulk <<< "$copy"
  local seconds
  seconds=$(since "$start")
  printf 'PostgreSQL COPY of the same rows in key order (fsync=%s): %.1f s; the import takes %s x as long\n' \
    "${QUORVEN_PG_FSYNC:-on}" "$seconds" "$(ratio "$import_seconds" "$seconds")"
  rm -f "$work"/*.copy
}
bulk_postgres
