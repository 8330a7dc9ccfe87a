#!/usr/bin/env python3
"""Several scenarios in one run of mervaxo-host: each scenario's output is
written when it ends, so a run's peak memory is its largest scenario's.

Usage: several_scenarios.py BUILD_DIR RESULTS_DIR [--quick]

Plays the block of 10^6 channels (hostbench_run.py's scenario) once, and
then N copies of it in one run (N = 10 and 40), with --json and with the
human report; states each run's peak resident memory (GNU time, the median
of the runs, with the smallest and largest) against its floor, the
one-scenario run's peak.
"""
import os
import shutil
import statistics
import sys
import json

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from hostbench_run import command_line, play, scenario  # noqa: E402
from report import min_median_max  # noqa: E402

COPIES = (10, 40)
TARGET = 1.10  # a run of several within this many times one scenario's peak


def peaks(cmd, out, reps):
    """The median peak of reps runs, and the peaks."""
    values = [play(cmd, out)[1] for _ in range(reps)]
    return statistics.median(values), values


def main():
    build, results, reps = command_line(__doc__, 5)
    host = os.path.join(build, "mervaxo-host")
    work = os.path.join(results, "several")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    one = os.path.join(work, "one.json")
    with open(one, "w") as f:
        json.dump(scenario(10**6), f)
    out = os.path.join(work, "out")
    lines = ["== several scenarios in one run: peak resident memory (GNU time), median of "
             f"{reps} run{'s' if reps > 1 else ''}, 10^6 channels each"]
    lines.append(f"  {'':26}{'peak KiB':>11}{'/ one scenario':>16}{'peak KiB min/median/max':>28}")
    verdicts = []
    for form, options in (("--json", ["--json"]), ("human report", [])):
        floor, values = peaks([host, "run", one] + options, out, reps)
        lines.append(f"  {'1 scenario, ' + form:26}{floor:>11,.0f}{1:>16.2f}{min_median_max(values, 0):>28}")
        for n in COPIES:
            files = [one] * n
            peak, values = peaks([host, "run"] + files + options, out, reps)
            ratio = peak / floor
            lines.append(f"  {f'{n} scenarios, ' + form:26}{peak:>11,.0f}{ratio:>16.2f}"
                         f"{min_median_max(values, 0):>28}")
            verdicts.append((f"{n} scenarios, {form}", ratio))
    lines.append("")
    lines.append(f"== targets: each run of several within {TARGET:.2f} x one scenario's peak")
    for what, ratio in verdicts:
        lines.append(f"  [{'met' if ratio <= TARGET else 'MISSED'}] {what}: {ratio:.2f}")
    text = "\n".join(lines) + "\n"
    print(text, end="")
    with open(os.path.join(results, "several.txt"), "w") as f:
        f.write(text)
    os.remove(out)


if __name__ == "__main__":
    main()
