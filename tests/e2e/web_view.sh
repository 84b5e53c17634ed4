#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The web view as someone in a browser meets it: quorven receives a DOVE
# pass, with hostile texts in its frames, into its live archive while the
# terminal shows the telemetry page; quorven-archive serve then shows that
# archive to headless Chromium, whose pass page must be the terminal's page
# cell for cell, whose live page follows a frame archived later, and whose
# plot draws. QUORVEN_WEB_SCREENSHOT=FILE keeps the browser's picture of
# the pass page.
source "$(dirname "$0")/lib.sh"

archive_tool=$QUORVEN_BIN/tools/quorven-archive
maker=$QUORVEN_BIN/tools/quorven-capture-maker
command -v chromium >/dev/null 2>&1 || e2e_skip "chromium is not installed"
cd "$E2E_WORK"
cp "$QUORVEN_SOURCE"/examples/[A-Z]* .

# The first 40 frames of the demonstration pass (DOVE), then frames whose
# texts are markup, as anyone on the air may send.
head -c 3477 "$QUORVEN_SOURCE/examples/demo-pass.kiss" > pass.kiss
"$maker" - hostile.kiss <<'DESCRIPTION'
frame DOVE-1>LSTAT; info "<script>document.title='owned'</script></td>\r"
frame DOVE-1>CQ; info "<img src=x onerror=document.title='owned'>"
DESCRIPTION
cat hostile.kiss >> pass.kiss
"$maker" - weber.kiss <<'DESCRIPTION'
frame WEBER-1>CQ; info "WEBER is over the horizon"
DESCRIPTION

e2e_start "$E2E_WORK" QUORVEN_COM1=replay:pass.kiss QUORVEN_ARCHIVE="$E2E_WORK/live.sqlite" \
  QUORVEN_STATION=north -- "$QUORVEN_BIN/quorven" COM1:9600,N,8,1 /B1 /R1
e2e_wait_for "DOVE-1>"
e2e_send T
frames() { "$archive_tool" --archive live.sqlite passes --csv 2>/dev/null | awk -F, 'NR > 1 { n += $6 } END { print n + 0 }'; }
deadline=$((SECONDS + E2E_TIMEOUT))
until [[ $(frames) == 42 ]]; do
  ((SECONDS < deadline)) || e2e_fail "the live archive holds $(frames) of the 42 frames"
  sleep 0.2
done
e2e_wait_for "R = Menu"
e2e_screen_colour > terminal.screen
e2e_quit n
e2e_expect_exit 0

"$archive_tool" --archive live.sqlite serve --listen 127.0.0.1:0 2> serve.err &
server=$!
trap 'kill "$server" 2>/dev/null || true; e2e_cleanup' EXIT
deadline=$((SECONDS + E2E_TIMEOUT))
until url=$(grep -o 'http://[^ ]*' serve.err); do
  ((SECONDS < deadline)) || e2e_fail "the server did not start: $(cat serve.err)"
  kill -0 "$server" 2>/dev/null || e2e_fail "the server ended: $(cat serve.err)"
  sleep 0.1
done
pass=$("$archive_tool" --archive live.sqlite passes --csv | awk -F, 'NR == 2 { print $1 }')

# Nothing of the server reaches beyond loopback unless asked for.
grep -q "reachable beyond this host" serve.err && e2e_fail "the default listens beyond loopback"

python3 "$QUORVEN_SOURCE/tests/e2e/web_view_checks.py" "$url" "$pass" 42 terminal.screen "$E2E_WORK" \
  "'$archive_tool' --quiet --archive '$E2E_WORK/live.sqlite' --station south import '$E2E_WORK/weber.kiss'" \
  "${QUORVEN_WEB_SCREENSHOT:-}"

# The archive is as the writers left it: serving wrote nothing.
[[ $(frames) == 43 ]] || e2e_fail "the archive's frames changed while it was served: $(frames)"
kill "$server"
wait "$server" || e2e_fail "the server did not end cleanly on SIGTERM: $(cat serve.err)"
echo "PASS: the web view"
