#!/usr/bin/python3
"""The bench's HTML page in a real browser, against the trace it draws.

Usage: check_page.py CHROMIUM BENCH MODULE SCENARIO [--screenshot-to PNG] ...

For each SCENARIO: plays it with --json, --html and --channel-map-csv;
loads the page from its file in headless Chromium and reads the rendered
page (--dump-dom): every channel of every board's grid must have the state
and blocks that the trace's channel_map gives, no text of the scenario may
have become markup, and the page may load nothing from elsewhere. The CSV
must say the same as the trace. A screenshot of the page must show each
block's colour and, where there is a conflict, its mark. With
--screenshot-to the screenshot of the last scenario is kept there (the
README's picture of the shipped rig is made so).
"""
import csv
import html.parser
import io
import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

CONFLICT_MARK = (0xC0, 0x00, 0x00)  # the conflict cells' border


class Page(html.parser.HTMLParser):
    """The rendered page: its grids, its tags and its text."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.boards = {}  # board name -> [cell attributes]
        self.board = None
        self.tags = set()
        self.text = []
        self.refs = []  # every src and href

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.add(tag)
        for key in ("src", "href"):
            if key in a:
                self.refs.append(a[key])
        classes = (a.get("class") or "").split()
        if tag == "div" and "board" in classes:
            self.board = a["data-board"]
            self.boards[self.board] = []
        if tag == "span" and "ch" in classes:
            self.boards[self.board].append(a)

    def handle_data(self, data):
        self.text.append(data)


def chromium(binary, profile, *args):
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--user-data-dir=" + str(profile)]
    if os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium's sandbox refuses to run as root
    return subprocess.run([binary, *flags, *args], check=True, capture_output=True, timeout=120)


def expected_channels(board_map, warnings):
    """channel -> (state, blocks, noted) from one board of the trace's
    channel_map and the trace's warnings: noted where a block lists the
    channel more than once, or a note on one block (no board of its own)
    names it."""
    out = {}
    for r in board_map["ranges"]:
        for c in range(r["first"], r["last"] + 1):
            blocks = sorted(r["blocks"])
            noted = any(t > 1 for t in r["times"]) or any(
                "board" not in w and "first" in w and w["first"] <= c <= w["last"]
                and set(w["blocks"]) & set(blocks) for w in warnings)
            out[c] = ("conflict" if len(blocks) > 1 else "driven", blocks, noted)
    for first, last in board_map["free"] or []:
        for c in range(first, last + 1):
            out[c] = ("free", [], False)
    return out


def check_grid(page, trace, fail):
    maps = trace.get("channel_map", [])
    warnings = trace.get("warnings", [])
    if sorted(page.boards) != sorted(m["board"] for m in maps):
        fail(f"the page's boards {sorted(page.boards)} are not the trace's")
    for m in maps:
        shown = {}
        for cell in page.boards.get(m["board"], []):
            blocks = sorted(int(b) for b in cell["data-blocks"].split())
            for c in range(int(cell["data-first"]), int(cell["data-last"]) + 1):
                if c in shown:
                    fail(f"{m['board']}: channel {c} is drawn twice")
                shown[c] = (cell["data-state"], blocks, cell["data-noted"] == "1")
        if shown != expected_channels(m, warnings):
            fail(f"{m['board']}: the grid shows {shown}, the trace {expected_channels(m, warnings)}")


def check_csv(text, trace, paths, fail):
    """Row by row: each board's channels ascending in runs of one state and
    the same blocks (a free run in one row), then the ranges that are no
    channel of the board."""
    rows = list(csv.reader(io.StringIO(text)))
    expected = [["board", "channel", "blocks", "state"]]
    for m in trace.get("channel_map", []):
        runs = []
        for c, (state, blocks, _) in sorted(expected_channels(m, []).items()):
            if runs and runs[-1][1] == c - 1 and runs[-1][2:] == [state, blocks]:
                runs[-1][1] = c
            else:
                runs.append([c, c, state, blocks])
        for first, last, state, blocks in runs:
            expected.append([m["board"], str(first) if first == last else f"{first}-{last}",
                             "; ".join(paths[b] for b in blocks), state])
        for o in m["outside"]:
            f, l = o["first"], o["last"]
            expected.append([m["board"], str(f) if f == l else f"{f}-{l}",
                             "; ".join(paths[b] for b in o["blocks"]), "not on the board"])
    if rows != expected:
        fail(f"CSV rows {rows}\nexpected {expected}")


def as_model(scenario, file):
    """The one-block scenario as a model of that one block, written to file."""
    doc = json.loads(pathlib.Path(scenario).read_text(encoding="utf-8"))
    block = {"parameters": doc.pop("parameters"),
             "path": doc.pop("path", "mervaxo_bench/Other Output")}
    doc["blocks"] = [block]
    file.write_text(json.dumps(doc), encoding="utf-8")
    return str(file)


def colours_of(page):
    """The background colours of the driven cells, as RGB."""
    out = set()
    for cells in page.boards.values():
        for cell in cells:
            if cell["data-state"] == "driven":
                style = cell["style"]
                hex_colour = style.split("#", 1)[1][:6]
                out.add(tuple(int(hex_colour[k:k + 2], 16) for k in (0, 2, 4)))
    return out


def main(argv):
    binary, bench, module = argv[1:4]
    scenarios, keep = [], None
    rest = argv[4:]
    while rest:
        if rest[0] == "--screenshot-to":
            keep, rest = rest[1], rest[2:]
        else:
            scenarios.append(rest.pop(0))
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        scratch = pathlib.Path(scratch)
        for n, scenario in enumerate(scenarios):
            def fail(what, scenario=scenario):
                failures.append(f"{scenario}: {what}")

            page_file, csv_file = scratch / f"page{n}.html", scratch / f"map{n}.csv"
            played = subprocess.run([bench, "run", scenario, "--module", module, "--json",
                                     "--html", str(page_file), "--channel-map-csv", str(csv_file)],
                                    capture_output=True, text=True)
            if played.returncode not in (0, 1):
                fail(f"the bench ended with {played.returncode}: {played.stderr}")
                continue
            trace = json.loads(played.stdout)
            if "blocks" not in trace:
                # A one-block trace carries no channel map: the same block
                # as a model of one gives it.
                trace = json.loads(subprocess.run(
                    [bench, "run", as_model(scenario, scratch / f"model{n}.json"), "--module",
                     module, "--json"], capture_output=True, text=True).stdout)
            paths = [b["path"] for b in trace["blocks"]]
            source = page_file.read_text(encoding="utf-8")
            # Nothing from elsewhere: no scripts, styles, fonts or pictures to fetch.
            for needle in ("<script", "<link", "@import", "url(", "http:", "https:", "src="):
                if needle in source:
                    fail(f"the page source holds {needle!r}")

            profile = scratch / f"profile{n}"
            dom = chromium(binary, profile, "--dump-dom", page_file.as_uri()).stdout.decode()
            page = Page()
            page.feed(dom)
            check_grid(page, trace, fail)
            # The scenario's texts are text, never markup.
            for tag in ("script", "i", "b"):
                if tag in page.tags:
                    fail(f"the rendered page has a <{tag}> element")
            text = "".join(page.text)
            for p in paths:
                if p not in text:
                    fail(f"the block path {p!r} is not in the page's text")
            for m in trace.get("channel_map", []):
                if f'board "{m["board"]}"' not in text:
                    fail(f"the board {m['board']!r} is not in the page's text")
            if any(not r.startswith("#") for r in page.refs):
                fail(f"the page links elsewhere: {page.refs}")
            check_csv(csv_file.read_text(encoding="utf-8"), trace, paths, fail)

            shot = scratch / f"page{n}.png"
            chromium(binary, profile, "--window-size=1100,1400", "--hide-scrollbars",
                     "--screenshot=" + str(shot), page_file.as_uri())
            pixels = set(Image.open(shot).convert("RGB").getdata())
            for c in colours_of(page):
                if c not in pixels:
                    fail(f"the screenshot shows no pixel of the block colour {c}")
            if any(len(r["blocks"]) > 1 for m in trace.get("channel_map", [])
                   for r in m["ranges"]) and CONFLICT_MARK not in pixels:
                fail("the screenshot shows no conflict mark")
            if keep is not None and n == len(scenarios) - 1:
                shutil.copyfile(shot, keep)
            if not any(f.startswith(scenario + ": ") for f in failures):
                print(f"ok: {scenario}: {sum(len(c) for c in page.boards.values())} cells on "
                      f"{len(page.boards)} boards match the trace")
    for f in failures:
        print("FAILED: " + f, file=sys.stderr)
    return 1 if failures or not scenarios else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
