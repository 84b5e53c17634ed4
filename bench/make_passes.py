#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Made-up passes for the archive: the frames of the demonstration pass,
their telemetry readings moved along slow seasonal drifts, written as raw
captures in which every frame is stamped by a KISS frame with command byte
09 (an 8-byte big-endian UTC time in milliseconds), as some decoders write
them.

One capture a day, named DAY.kiss (2026-01-01.kiss ...), each with
--per-day passes of --frames frames, the satellites of the demonstration
pass taking turns; a frame every 1.5 s within a pass. The same arguments
make the same files.

With --time-index the frames go unstamped and the times stand in a time
index beside each capture (DAY.kiss.times), as the program's own capture
writes it: a line for each FEND, the closing FEND of a frame at the frame's
time and its opening FEND a millisecond before. --joined NAME writes all
the days as one more capture too, with its index when there is one.

    make_passes.py --days 30 --out passes/
    make_passes.py --days 365 --per-day 10 --frames 500 --out year/
    make_passes.py --days 200 --time-index --joined all.kiss --out indexed/
"""
import argparse
import datetime
import math
import os
import random
import sys

FEND, FESC, TFEND, TFESC = 0xC0, 0xDB, 0xDC, 0xDD
SATELLITES = ("PACSAT", "DOVE", "WEBER", "LUSAT", "ITMSAT", "IY2SAT")
FRAME_SPACING_MS = 1500
TIME_INDEX_HEADER = "# quorven time index 1: capture offset of each FEND, UTC milliseconds of its arrival"


def kiss_frames(data):
    """The contents of the KISS frames of a capture, command byte first."""
    frames, current, escaped = [], None, False
    for byte in data:
        if byte == FEND:
            if current:
                frames.append(bytes(current))
            current, escaped = bytearray(), False
        elif current is None:
            continue
        elif escaped:
            current.append({TFEND: FEND, TFESC: FESC}.get(byte, byte))
            escaped = False
        elif byte == FESC:
            escaped = True
        else:
            current.append(byte)
    return frames


def escaped(content):
    out = bytearray([FEND])
    for byte in content:
        if byte == FEND:
            out += bytes([FESC, TFEND])
        elif byte == FESC:
            out += bytes([FESC, TFESC])
        else:
            out.append(byte)
    out.append(FEND)
    return bytes(out)


def callsign(frame, address):
    return bytes(b >> 1 for b in frame[7 * address:7 * address + 6]).decode("ascii", "replace").strip()


def satellite_of(frame):
    names = callsign(frame, 1) + ">" + callsign(frame, 0)
    for name in SATELLITES:
        if name in names:
            return name
    return None


def is_telemetry(frame):
    return callsign(frame, 0) == "TLM" and len(frame) > 20


def drifted(frame, day, rng):
    """A telemetry frame with its readings moved: each channel along a
    yearly wave of its own and a slow decline, plus a little noise."""
    out = bytearray(frame)
    info = 16  # two addresses, control and PID
    for at in range(info + 4, len(out) - 1, 2):
        channel, raw = out[at], out[at + 1]
        wave = 6 * math.sin(2 * math.pi * day / 365 + channel)
        decline = -day * 0.02 if channel % 5 == 0 else 0
        value = round(raw + wave + decline + rng.uniform(-1, 1))
        out[at + 1] = min(254, max(1, value))
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--demo", default=os.path.join(os.path.dirname(__file__), "..", "examples", "demo-pass.kiss"))
    parser.add_argument("--out", required=True, help="directory for the captures")
    parser.add_argument("--start", default="2026-01-01", help="first day, UTC")
    parser.add_argument("--days", type=int, default=30)
    parser.add_argument("--per-day", type=int, default=10)
    parser.add_argument("--frames", type=int, default=500, help="frames of a pass")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--time-index", action="store_true", help="times in an index, not in stamp frames")
    parser.add_argument("--joined", help="one capture of all the days as well")
    args = parser.parse_args()

    with open(args.demo, "rb") as file:
        frames = [f[1:] for f in kiss_frames(file.read()) if f[0] == 0 and len(f) > 15]
    by_satellite = {}
    for frame in frames:
        name = satellite_of(frame)
        if name:
            by_satellite.setdefault(name, []).append(frame)
    turns = sorted(by_satellite)
    rng = random.Random(args.seed)
    os.makedirs(args.out, exist_ok=True)
    start = datetime.datetime.strptime(args.start, "%Y-%m-%d").replace(tzinfo=datetime.timezone.utc)
    made = 0
    joined = open(args.joined, "wb") if args.joined else None
    joined_index = open(args.joined + ".times", "w") if joined and args.time_index else None
    joined_size = 0
    if joined_index:
        joined_index.write(TIME_INDEX_HEADER + "\n")
    for day in range(args.days):
        date = start + datetime.timedelta(days=day)
        day_ms = int(date.timestamp() * 1000)
        out = bytearray()
        index = []
        for p in range(args.per_day):
            satellite = turns[(day * args.per_day + p) % len(turns)]
            pool = by_satellite[satellite]
            # Passes spread over the day, a few minutes off the even hours.
            begin = day_ms + p * 86400000 // args.per_day + rng.randrange(0, 600000)
            for n in range(args.frames):
                frame = pool[n % len(pool)]
                if is_telemetry(frame):
                    frame = drifted(frame, day, rng)
                stamp = begin + n * FRAME_SPACING_MS
                if args.time_index:
                    index.append(f"{len(out)} {stamp - 1}\n")
                    out += escaped(bytes([0x00]) + frame)
                    index.append(f"{len(out) - 1} {stamp}\n")
                else:
                    out += escaped(bytes([0x09]) + stamp.to_bytes(8, "big"))
                    out += escaped(bytes([0x00]) + frame)
                made += 1
        name = os.path.join(args.out, date.strftime("%Y-%m-%d") + ".kiss")
        with open(name, "wb") as file:
            file.write(out)
        if args.time_index:
            with open(name + ".times", "w") as file:
                file.write(TIME_INDEX_HEADER + "\n" + "".join(index))
        if joined:
            joined.write(out)
        if joined_index:
            for line in index:
                offset, ms = line.split()
                joined_index.write(f"{int(offset) + joined_size} {ms}\n")
        joined_size += len(out)
    for file in (joined, joined_index):
        if file:
            file.close()
    print(f"make_passes: {args.days} captures, {args.days * args.per_day} passes, {made} frames in {args.out}",
          file=sys.stderr)


if __name__ == "__main__":
    main()
