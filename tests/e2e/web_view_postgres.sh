#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# quorven-archive serve on a PostgreSQL archive of the test's own server:
# every page is the same as on SQLite for the same frames.
source "$(dirname "$0")/lib.sh"

archive_tool=$QUORVEN_BIN/tools/quorven-archive
command -v curl >/dev/null 2>&1 || e2e_skip "curl is not installed"
set +e
url=$(bash "$QUORVEN_SOURCE/tests/support/postgres_cluster.sh" start)
status=$?
set -e
[[ $status == 77 ]] && e2e_skip "the PostgreSQL server is not installed"
[[ $status == 0 ]] || e2e_fail "the test server did not start"
cluster=${url#*host=}
cluster=${cluster%%&*}
servers=()
trap 'for s in "${servers[@]}"; do kill "$s" 2>/dev/null || true; done
      bash "$QUORVEN_SOURCE/tests/support/postgres_cluster.sh" stop "$cluster"; e2e_cleanup' EXIT
cd "$E2E_WORK"
cp "$QUORVEN_SOURCE"/examples/[A-Z]* .

# serve ARCHIVE: starts a server on it, its URL in $served.
serve() {
  "$archive_tool" --archive "$1" serve --listen 127.0.0.1:0 2> "serve.$((${#servers[@]})).err" &
  servers+=($!)
  local err=serve.$((${#servers[@]} - 1)).err deadline=$((SECONDS + E2E_TIMEOUT))
  until served=$(grep -o 'http://[^ ]*' "$err"); do
    ((SECONDS < deadline)) || e2e_fail "the server did not start: $(cat "$err")"
    sleep 0.1
  done
}

for archive in "$url" "$E2E_WORK/file.sqlite"; do
  "$archive_tool" --quiet --archive "$archive" --station north import "$QUORVEN_SOURCE/examples/demo-pass.kiss"
done
serve "$url"
on_server=$served
serve "$E2E_WORK/file.sqlite"
on_file=$served

for page in "pass/3?frame=100" "pass/4" "" "api/frames?limit=50" "api/passes"; do
  curl -sf "$on_server$page" > server.page || e2e_fail "$page was not answered on PostgreSQL"
  curl -sf "$on_file$page" > file.page || e2e_fail "$page was not answered on SQLite"
  cmp -s server.page file.page || e2e_fail "$page differs between the engines: $(diff server.page file.page | head)"
done
grep -q "frame 100 of 209" <(curl -s "${on_server}pass/3?frame=100") || e2e_fail "the PostgreSQL pass page is not frame 100"

[[ $(psql -At "$url" -c "SELECT count(*) FROM frames") == 529 ]] || e2e_fail "the archive's frames changed"
echo "PASS: the web view on PostgreSQL"
