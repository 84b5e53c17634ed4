#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks of the station's end-to-end tests, each printing what is wrong
and ending with status 1.

  station_check.py index CAPTURE        one index line per FEND, at its offset
  station_check.py archive FILE COUNT STATION   the archive holds COUNT frames
                                        received by STATION
  station_check.py frames KISS JSONL    the forwarded frames: "NORAD HEX" lines
                                        of the frames of satellites with a
                                        number, from the export's satellites
  station_check.py posts POSTS EXPECTED REFUSED   every expected frame taken
                                        (201) with the station's fields, the
                                        refused one posted once and not again
"""
import json
import re
import sqlite3
import sys

NORAD = {"PACSAT": 20439, "DOVE": 20440, "WEBER": 20441, "LUSAT": 20442, "ITMSAT": 22826}


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def kiss_frames(data):
    frames, current, escape, open_ = [], None, False, False
    for byte in data:
        if byte == 0xC0:
            if current is not None and len(current) >= 14:
                frames.append(bytes(current))
            current, open_ = None, True
        elif open_ and current is None:
            current = bytearray()  # the command byte
        elif current is not None:
            if escape:
                current.append({0xDC: 0xC0, 0xDD: 0xDB}.get(byte, byte))
                escape = False
            elif byte == 0xDB:
                escape = True
            else:
                current.append(byte)
    return frames


def check_index(capture):
    data = open(capture, "rb").read()
    lines = open(capture + ".times").read().split("\n")
    if not lines[0].startswith("# quorven time index 1"):
        fail("the index has no header: " + lines[0])
    entries = [line.split() for line in lines[1:] if line]
    fends = [i for i, b in enumerate(data) if b == 0xC0]
    offsets = [int(e[0]) for e in entries]
    if offsets != fends:
        fail("%d index lines for %d FENDs, or at other offsets" % (len(offsets), len(fends)))
    times = [int(e[1]) for e in entries]
    if times != sorted(times):
        fail("the index times go backwards")


def check_archive(name, count, station):
    db = sqlite3.connect(name)
    frames = db.execute("select count(*) from frames").fetchone()[0]
    received = db.execute(
        "select count(*) from receptions r join stations s on r.station_id = s.id where s.name = ?", (station,)
    ).fetchone()[0]
    if frames != count or received != count:
        fail("the archive holds %d frames and %d receptions by %s, not %d" % (frames, received, station, count))


def forwarded(kiss, jsonl):
    frames = kiss_frames(open(kiss, "rb").read())
    records = [json.loads(line) for line in open(jsonl)]
    if len(frames) != len(records):
        fail("%d frames in the capture, %d in the export" % (len(frames), len(records)))
    # A frame is a satellite's when it names it (the current satellite of a
    # frame that names none is the one heard before).
    return [(NORAD[r["satellite"]], f.hex().upper()) for f, r in zip(frames, records)
            if r["satellite"] in NORAD and r["satellite"] in r["header"] + r.get("text", "")]


def check_posts(posts, expected, refused):
    expected = [tuple(line.split()) for line in open(expected) if line.strip()]
    posts = [json.loads(line) for line in open(posts)]
    taken = [p["fields"] for p in posts if p["status"] == 201]
    got = sorted((f["noradID"], f["frame"]) for f in taken)
    want = sorted((str(n), h) for n, h in expected if h != refused)
    if got != want:
        fail("%d frames taken, %d expected; first missing: %s" % (len(got), len(want), sorted(set(want) - set(got))[:1]))
    refusals = [p for p in posts if p["status"] == 400]
    if len(refusals) != 1 or refusals[0]["fields"]["frame"] != refused:
        fail("the refused frame was answered 400 %d times" % len(refusals))
    for fields in taken:
        for key, value in (("source", "N0CALL"), ("locator", "longLat"), ("longitude", "11.575W"),
                           ("latitude", "48.137N")):
            if fields.get(key) != value:
                fail("%s is %r, not %r" % (key, fields.get(key), value))
        if not re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z", fields.get("timestamp", "")):
            fail("timestamp %r" % fields.get("timestamp"))
        if not fields.get("version", "").startswith("quorven-station "):
            fail("version %r" % fields.get("version"))
    if any(p["type"] != "application/x-www-form-urlencoded" for p in posts):
        fail("a post was not a form")


if __name__ == "__main__":
    what = sys.argv[1]
    if what == "index":
        check_index(sys.argv[2])
    elif what == "archive":
        check_archive(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    elif what == "frames":
        for norad, hex_ in forwarded(sys.argv[2], sys.argv[3]):
            print(norad, hex_)
    elif what == "posts":
        check_posts(sys.argv[2], sys.argv[3], sys.argv[4])
