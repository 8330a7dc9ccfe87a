#!/usr/bin/env python3
"""The table of benchmarks/reader.sh: for each text, the reader's time, its
floor's and Octave's (minimum, median and maximum over the rounds, in
microseconds), the reader's median over the floor's and over Octave's.

Reads RESULTS/reader_timings.json (Google Benchmark, every repetition) and
RESULTS/octave_reader.txt (min, median, max in ns, then the label)."""
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import min_median_max  # noqa: E402


def main(results):
    with open(os.path.join(results, "reader_timings.json")) as f:
        runs = json.load(f)["benchmarks"]
    ours = {}
    for run in runs:
        if run.get("run_type") != "iteration":
            continue
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[run.get("time_unit", "ns")]
        ours.setdefault(run["run_name"], []).append(run["real_time"] * scale)
    octave = {}
    with open(os.path.join(results, "octave_reader.txt")) as f:
        for line in f:
            parts = line.rstrip("\n").split("\t", 3)
            if len(parts) == 4:
                octave[parts[3]] = tuple(float(p) for p in parts[:3])

    def us(t):
        return min_median_max(t, 0, 1e-3)

    print("The expression reader against GNU Octave: min/median/max in microseconds")
    print(f"{'text':<34}{'reader':>24}{'floor':>24}{'Octave':>24}"
          f"{'/floor':>8}{'/Octave':>8}")
    failed = []
    labels = [name[len("reader/"):] for name in ours if name.startswith("reader/")]
    for label in labels:
        r = ours["reader/" + label]
        fl = ours.get("floor/" + label, [float("nan")])
        o = octave.get(label, (float("nan"),) * 3)  # min, median, max
        vs_floor = statistics.median(r) / statistics.median(fl)
        vs_octave = statistics.median(r) / o[1]
        print(f"{label:<34}{us(r):>24}{us(fl):>24}{us(o):>24}"
              f"{vs_floor:>8.2f}{vs_octave:>8.2f}")
        if not vs_octave <= 1.0:
            failed.append(label)
    print()
    if failed:
        print("above Octave's time: " + ", ".join(failed))
    else:
        print("at or below Octave's time on every text")


if __name__ == "__main__":
    main(sys.argv[1])
