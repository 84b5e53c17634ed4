#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The web view in a real browser, against a server on the test's archive:

  web_view_checks.py URL PASS FRAMES TERMINAL_SCREEN WORK_DIR NEW_FRAME_COMMAND [SCREENSHOT]

TERMINAL_SCREEN is tmux's capture of the terminal showing the telemetry
page (capture-pane -p -e -N); NEW_FRAME_COMMAND archives a frame of WEBER
while the live page is open. Prints one line per check; exits 1 at the
first that fails.
"""
import json
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

from web_browser import Browser

# The PC's colour numbers as the terminal's ANSI colours: bit 0 of the PC's
# is blue, ANSI's red.
ANSI_OF_PC = [0, 4, 2, 6, 1, 5, 3, 7]


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def terminal_cells(path):
    """25 rows of 80 (character, foreground, background, blink) as tmux shows
    them; the terminal's default colours are the PC's grey on black, a bold
    dark foreground its bright colour."""
    rows = []
    fg, bg, bold, blink = None, None, False, False
    with open(path, encoding="utf-8") as screen:
        lines = screen.read().split("\n")[:25]
    for line in lines:
        cells = []
        i = 0
        while i < len(line):
            if line.startswith("\x1b[", i):
                end = line.index("m", i)
                codes = [int(c) if c else 0 for c in line[i + 2:end].replace(":", ";").split(";")]
                i = end + 1
                k = 0
                while k < len(codes):
                    c = codes[k]
                    if c == 0:
                        fg, bg, bold, blink = None, None, False, False
                    elif c == 1:
                        bold = True
                    elif c == 22:
                        bold = False
                    elif c == 5:
                        blink = True
                    elif c == 25:
                        blink = False
                    elif 30 <= c <= 37:
                        fg = c - 30
                    elif 90 <= c <= 97:
                        fg = c - 90 + 8
                    elif c == 39:
                        fg = None
                    elif 40 <= c <= 47:
                        bg = c - 40
                    elif 100 <= c <= 107:
                        bg = c - 100
                    elif c == 49:
                        bg = None
                    elif c in (38, 48) and k + 2 < len(codes) and codes[k + 1] == 5:
                        if c == 38:
                            fg = codes[k + 2]
                        else:
                            bg = codes[k + 2] & 7
                        k += 2
                    k += 1
                continue
            shown_fg = 7 if fg is None else fg
            if bold and shown_fg < 8:
                shown_fg += 8
            cells.append((line[i], shown_fg, 0 if bg is None else bg, blink))
            i += 1
        cells += [(" ", 7 if fg is None else fg, 0 if bg is None else bg, blink)] * (80 - len(cells))
        rows.append(cells[:80])
    while len(rows) < 25:
        rows.append([(" ", 7, 0, False)] * 80)
    return rows


# Each cell of the page's first grid with its classes, in the terminal's
# terms; the grid is read from the DOM as the browser built it.
GRID_CELLS = """
(() => {
  const grid = document.querySelector("pre.grid");
  const rows = [[]];
  for (const span of grid.children) {
    const classes = span.className.split(" ");
    const fg = Number(classes.find(c => c.startsWith("f")).slice(1));
    const bg = Number(classes.find(c => c.startsWith("b")).slice(1));
    const blink = classes.includes("k");
    for (const ch of span.textContent) rows[rows.length - 1].push([ch, fg, bg, blink]);
    if (span.nextSibling && span.nextSibling.nodeType === Node.TEXT_NODE) rows.push([]);
  }
  return rows.filter(r => r.length > 0);
})()
"""


def browser_cells(browser):
    rows = browser.value(GRID_CELLS)
    out = []
    for row in rows:
        out.append([(ch, ANSI_OF_PC[fg & 7] + (fg & 8), ANSI_OF_PC[bg & 7], blink) for ch, fg, bg, blink in row])
    return out


def stuck_clients(url, pass_id):
    """Live followers that never read and a request that never ends: the
    server refuses followers beyond its bound and answers the others."""
    place = urllib.parse.urlsplit(url)
    held = []
    statuses = []
    for _ in range(20):
        s = socket.create_connection((place.hostname, place.port), timeout=20)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
        s.sendall(b"GET /live/events HTTP/1.1\r\nHost: x\r\n\r\n")
        statuses.append(s.recv(12).decode(errors="replace"))
        held.append(s)
    half = socket.create_connection((place.hostname, place.port), timeout=20)
    half.sendall(b"GET / HTTP/1.1\r\nHost:")
    held.append(half)
    try:
        followers = sum(1 for s in statuses if s.endswith("200"))
        refused = sum(1 for s in statuses if s.endswith("503"))
        if followers == 0 or refused == 0 or followers + refused != 20:
            fail("the live followers were not bounded: %s" % statuses)
        for path in ("", "pass/%s?frame=3" % pass_id, "api/passes"):
            with urllib.request.urlopen(url + path, timeout=20) as answer:
                if answer.status != 200:
                    fail("%s answered %d beside the stuck clients" % (path, answer.status))
        try:
            urllib.request.urlopen(url + "?from=" + "9" * 200, timeout=20)
            fail("an overlong parameter was answered")
        except urllib.error.HTTPError as refusal:
            if refusal.code != 400:
                fail("an overlong parameter got %d, not 400" % refusal.code)
        print("%d live followers that never read, %d refused, a half request: the pages still answer" %
              (followers, refused))
    finally:
        for s in held:
            s.close()


def main():
    url, pass_id, frames, screen, work, new_frame = sys.argv[1:7]
    screenshot = sys.argv[7] if len(sys.argv) > 7 else ""
    browser = Browser(tempfile.mkdtemp(dir=work))
    try:
        # The passes, newest first.
        browser.open(url)
        rows = browser.value("Array.from(document.querySelectorAll('#passes tbody tr'))"
                             ".map(r => Array.from(r.cells).map(c => c.textContent))")
        if not rows or rows[0][2] != "DOVE" or rows[0][5] != frames:
            fail("the passes table is not the archive's: %s" % rows)
        print("passes table: %s" % rows[0])

        # The pass after its last frame, cell for cell the terminal's page.
        browser.open("%spass/%s?frame=%s" % (url, pass_id, frames))
        shown = browser_cells(browser)
        expected = terminal_cells(screen)
        if len(shown) != 25 or any(len(r) != 80 for r in shown):
            fail("the grid is not 80x25: %d rows" % len(shown))
        for r in range(25):
            for c in range(80):
                if shown[r][c] != expected[r][c]:
                    fail("row %d column %d is %s in the browser, %s in the terminal" %
                         (r + 1, c + 1, shown[r][c], expected[r][c]))
        print("pass page: 80x25 cells equal the terminal's, characters and colours")

        # Hostile frame texts are text: shown, and nothing of them ran.
        text = browser.value("document.body.textContent")
        for hostile in ("<script>document.title='owned'</script>", "<img src=x onerror=document.title='owned'>",
                        "</td>"):
            if hostile not in text:
                fail("the hostile text %r is not shown as text" % hostile)
        if browser.value("document.title") == "owned" or browser.value("document.querySelectorAll('img').length"):
            fail("a frame's text became markup")
        scripts = browser.value("Array.from(document.scripts).map(s => s.src)")
        if any(not s.startswith(url + "assets/") for s in scripts):
            fail("a script not of the server's assets: %s" % scripts)
        print("hostile texts shown as text, no script of theirs ran")

        # Stepping: the buttons are links, the keys follow them.
        browser.open("%spass/%s?frame=1" % (url, pass_id))
        browser.page("Input.dispatchKeyEvent", {"type": "keyDown", "key": "ArrowRight", "code": "ArrowRight",
                                                "windowsVirtualKeyCode": 39})
        deadline = time.monotonic() + 10
        while browser.value("document.getElementById('position') && "
                            "document.getElementById('position').textContent") != "frame 2 of %s" % frames:
            if time.monotonic() > deadline:
                fail("the right arrow did not step to frame 2")
            time.sleep(0.05)
        print("the right arrow steps to the next frame")

        # Without scripts the buttons are links that step all the same, and
        # the filters are a form of GET.
        browser.page("Emulation.setScriptExecutionDisabled", {"value": True})
        browser.open("%spass/%s?frame=2" % (url, pass_id))
        browser.open(browser.value("document.querySelector(\"a[data-step='previous']\").href"))
        if browser.value("document.getElementById('position').textContent") != "frame 1 of %s" % frames:
            fail("the previous link did not step back without scripts")
        browser.open(url + "?satellite=WEBER")
        if browser.value("document.querySelectorAll('#passes tbody tr').length") != 0:
            fail("the satellite filter let DOVE's pass through")
        browser.page("Emulation.setScriptExecutionDisabled", {"value": False})
        print("without scripts the links step and the filters filter")

        if screenshot:
            browser.size(1280, 800)
            browser.open("%spass/%s?frame=%s" % (url, pass_id, frames))
            browser.screenshot(screenshot)
        browser.size(390, 844, mobile=True)
        browser.open("%spass/%s?frame=%s" % (url, pass_id, frames))
        wide = browser.value("[document.documentElement.scrollWidth, window.innerWidth]")
        if wide[0] > wide[1]:
            fail("the pass page is wider than a phone: %s" % wide)
        print("the pass page fits a phone's width")
        browser.size(1280, 800)

        # A plot that draws.
        browser.open(url + "plot?satellite=DOVE&channels=30,Battery+Volts")
        lines = browser.value("document.querySelectorAll('.plot svg polyline').length")
        if not lines:
            fail("the plot drew no line: %s" % browser.value("document.querySelector('main').textContent"))
        print("the plot draws %d lines" % lines)

        # The live page follows the archive.
        browser.open(url + "live")
        deadline = time.monotonic() + 10
        while browser.value("document.getElementById('live').getAttribute('data-updates')") is None:
            if time.monotonic() > deadline:
                fail("the live page got no event")
            time.sleep(0.05)
        if browser.value("!!document.querySelector('#live figure[data-satellite=WEBER]')"):
            fail("WEBER is live before its frame")
        started = time.monotonic()
        subprocess.run(new_frame, shell=True, check=True)
        archived = time.monotonic()
        deadline = archived + 10
        while not browser.value("!!document.querySelector('#live figure[data-satellite=WEBER]')"):
            if time.monotonic() > deadline:
                fail("the live page did not show the new frame")
            time.sleep(0.02)
        print("live page updated %.0f ms after the frame was archived (the import took %.0f ms)" %
              ((time.monotonic() - archived) * 1000, (archived - started) * 1000))
        heard = browser.value("document.querySelector('#heard tbody tr').cells[3].textContent")
        if heard != "WEBER":
            fail("the last frame heard is not the new one: %s" % heard)

        api = json.loads(browser.value("fetch('%sapi/passes').then(r => r.text())" % url))
        if not any(p["satellite"] == "WEBER" for p in api):
            fail("/api/passes lacks the new pass: %s" % api)
        print("api/passes lists %d passes" % len(api))
    finally:
        browser.close()
    stuck_clients(url, pass_id)
    print("PASS: the web view in a browser")


if __name__ == "__main__":
    main()
