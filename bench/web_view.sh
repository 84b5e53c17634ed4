#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Requests a second of quorven-archive serve on the demonstration pass:
# the pass page after the last frame of its longest pass (every frame
# through the chain onto the page model), the passes page and a thousand
# frames of JSON, each by a few clients at once on kept connections.
#
#   bench/web_view.sh [--smoke] [SECONDS] [CLIENTS]
set -euo pipefail
smoke=0
if [[ ${1:-} == --smoke ]]; then
  smoke=1
  shift
fi
seconds=${1:-5}
clients=${2:-4}
((smoke)) && seconds=0.3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${QUORVEN_BIN:-$source_dir/build/dev}" && pwd)
work=$(mktemp -d)
server=
trap '[[ -n $server ]] && kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"
"$bin/tools/quorven-archive" --quiet --archive demo.sqlite --config "$source_dir/examples" \
  import "$source_dir/examples/demo-pass.kiss"
"$bin/tools/quorven-archive" --archive demo.sqlite --config "$source_dir/examples" serve --listen 127.0.0.1:0 \
  2> serve.err &
server=$!
until url=$(grep -o 'http://[^ ]*' serve.err); do sleep 0.05; done
longest=$("$bin/tools/quorven-archive" --archive demo.sqlite passes --csv |
  awk -F, 'NR > 1 && $6 > n { n = $6; p = $1 } END { print p "?frame=" n }')

python3 - "$url" "$seconds" "$clients" "pass/$longest" "" "api/frames?limit=1000" <<'PYTHON'
import http.client, sys, threading, time, urllib.parse
url, seconds, clients = sys.argv[1], float(sys.argv[2]), int(sys.argv[3])
place = urllib.parse.urlsplit(url)
for path in sys.argv[4:]:
    done, size = [0], [0]
    lock = threading.Lock()
    end = time.monotonic() + seconds
    def client():
        connection = http.client.HTTPConnection(place.hostname, place.port, timeout=30)
        while time.monotonic() < end:
            try:
                connection.request("GET", "/" + path)
                answer = connection.getresponse()
                body = answer.read()
            except (http.client.HTTPException, OSError):
                connection.close()
                connection = http.client.HTTPConnection(place.hostname, place.port, timeout=30)
                continue
            if answer.status != 200:
                sys.exit("/%s answered %d" % (path, answer.status))
            with lock:
                done[0] += 1
                size[0] = len(body)
    threads = [threading.Thread(target=client) for _ in range(clients)]
    started = time.monotonic()
    for t in threads: t.start()
    for t in threads: t.join()
    took = time.monotonic() - started
    print("/%-28s %7.1f requests/s (%d clients, %d bytes each)" % (path, done[0] / took, clients, size[0]))
PYTHON
