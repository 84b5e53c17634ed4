#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A SiDS server of the tests' own, on a free loopback port (written to the
file "port" in the current directory, whole). Every POST is answered as the
file "mode" says at that moment: "refuse" answers 503 to everything,
"accept" answers 201, except 400 to a frame whose hex is a line of the file
"refuse-4xx". Each request goes to "posts.jsonl" as one line: the status
answered and the form's fields."""
import http.server
import json
import os
import urllib.parse


def read(name, default=""):
    try:
        with open(name) as f:
            return f.read()
    except FileNotFoundError:
        return default


class Handler(http.server.BaseHTTPRequestHandler):
    # Connections stay open, as the servers a station forwards to keep them.
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length).decode("ascii", "replace")
        fields = {k: v[0] for k, v in urllib.parse.parse_qs(body, keep_blank_values=True).items()}
        mode = read("mode", "accept").strip()
        refused = read("refuse-4xx").split()
        if mode == "refuse":
            status = 503
        elif fields.get("frame") in refused:
            status = 400
        else:
            status = 201
        with open("posts.jsonl", "a") as f:
            f.write(json.dumps({"status": status, "fields": fields, "type": self.headers.get("Content-Type")}) + "\n")
        self.send_response(status)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, *args):
        pass


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open("port.part", "w") as f:
    f.write(str(server.server_address[1]))
os.rename("port.part", "port")
server.serve_forever()
