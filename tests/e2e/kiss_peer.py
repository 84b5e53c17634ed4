# SPDX-License-Identifier: GPL-3.0-or-later
"""What every KISS-over-TCP peer of the end-to-end tests does first: listen
on a free loopback port and tell the test which one (in the file "port",
written whole so the test never reads half a number), and wait for the
files by which the test says when to go on."""
import os
import socket
import time


def listen(backlog=1):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(backlog)
    with open("port.part", "w") as f:
        f.write(str(listener.getsockname()[1]))
    os.rename("port.part", "port")
    return listener


def wait_for(name):
    while not os.path.exists(name):
        time.sleep(0.05)
