#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A KISS client that keeps every byte it is sent: connects to 127.0.0.1:PORT
and appends what comes to FILE at once, until the server closes."""
import socket
import sys

port, name = int(sys.argv[1]), sys.argv[2]
with socket.create_connection(("127.0.0.1", port)) as peer, open(name, "ab", buffering=0) as out:
    while True:
        data = peer.recv(65536)
        if not data:
            break
        out.write(data)
