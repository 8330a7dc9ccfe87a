#!/usr/bin/env python3
"""The host bench near the module: mervaxo-host playing one block's life
with many channels, against what the life itself costs.

Usage: hostbench_run.py BUILD_DIR RESULTS_DIR [--quick]

Writes the scenarios to RESULTS_DIR/hostbench/ and, for 10^6 channels:
  - counts the instructions of `mervaxo-host run` (the human report) under
    callgrind, the whole process, against its floor: the module's life (the
    inclusive cost of mexFunction over the life's calls, the host services
    it calls included) plus the reading of the scenario's expressions (the
    inclusive cost of the expression reader's entry point);
  - measures the peak resident memory (GNU time, the median of the runs,
    printed with the smallest and largest) of the human
    report and of `--json`, against the process's base (the same life with
    3 channels) plus twice the 12 bytes per channel that the life itself
    needs (8 for the dialog's double, 4 for the module's channel index);
and plays 10^7 channels, the human report, with its memory. It counts the
instructions of `--json` at 10^6 channels against the human report's, and
of `eval "[1:1e6]" --json` (the reading apart, per element), and measures
the peak memory of `eval "[1:4e6]" --json` against the base of
`eval "[1:3]" --json` and the value's own 32 MB.
Prints the section and writes hostbench.txt beside it.
"""
import json
import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from report import min_median_max, self_costs, short, total  # noqa: E402

CALLS = ["init", 101, 111, 117, 119, 104, 107]
LIFE_BYTES = 12          # per channel: the dialog's double and the module's index
MEMORY_FACTOR = 2        # target: base + 2 x 12 bytes per channel
INSTRUCTION_FACTOR = 3   # target: 3 x (the life + the reading)
JSON_FACTOR = 3          # target: run --json within 3 x the human report's instructions
EVAL_MEMORY_FACTOR = 2   # target: eval --json within the base + 2 x the value's bytes


def scenario(n):
    """The block with channels 1 to n, on a board with n channels: "[1:1e6]"
    for 10^6, as a user types it."""
    digits = len(str(n)) - 1
    last = f"1e{digits}" if n == 10**digits and digits > 1 else str(n)
    return {"boards": {"big/pci": {"OtherOutputs": n}},
            "parameters": ["0.01", "'big/pci'", "768", "[1 2]", f"[1:{last}]", "0", "[]", "[]"],
            "calls": CALLS}


def play(cmd, out_path):
    """Runs cmd under GNU time with its output to out_path: status, peak RSS
    in KiB, seconds, output bytes. (A child of this script would carry the
    script's own peak: time is a small program, and its share is in the
    base as in every other figure.)"""
    figures = out_path + ".time"
    with open(out_path, "wb") as out:
        status = subprocess.run(["/usr/bin/time", "-f", "%M %e", "-o", figures] + cmd,
                                stdout=out, stderr=subprocess.DEVNULL).returncode
    with open(figures) as f:
        rss, seconds = f.read().split()[-2:]
    os.remove(figures)
    return status, int(rss), float(seconds), os.path.getsize(out_path)


def best_of(cmd, out_path, reps):
    """Of reps runs: the worst exit status, the median peak memory and the
    median time, the output's bytes, and the peaks and times of every run."""
    runs = [play(cmd, out_path) for _ in range(reps)]
    peaks = [r[1] for r in runs]
    times = [r[2] for r in runs]
    status = max((r[0] for r in runs), key=abs)
    return status, statistics.median(peaks), statistics.median(times), runs[-1][3], peaks, times


def callgrind(cmd, out_file, log_file):
    with open(log_file, "w") as log:
        subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out_file}"] + cmd,
                       stdout=subprocess.DEVNULL, stderr=log, check=True)
    inclusive = inclusive_costs(out_file)
    own = self_costs(out_file, keep_object=True)
    life = sum(v for n, v in inclusive.items() if short(n) == "mexFunction")
    # The reader's two entry points: readExpression (where one overload
    # calls another, the outermost holds the others: the largest is taken,
    # never a sum) and the memo of a scenario's texts, which reads through
    # the parser itself and never calls readExpression.
    def entry(prefix):
        return max((v for n, v in inclusive.items() if short(n).startswith(prefix)), default=0)
    reading = entry("mervaxo::bench::readExpression") + entry("mervaxo::bench::ExpressionMemo::read")
    module_own = sum(v for (name, obj), v in own.items() if obj == "mervaxo.mexa64")
    rest = sorted(((v, name) for (name, obj), v in own.items()), reverse=True)
    return total(out_file), life, reading, module_own, rest


def inclusive_costs(out_file):
    """Inclusive instructions of each function, by its full name (overloads
    apart)."""
    text = subprocess.run(["callgrind_annotate", "--threshold=100", "--inclusive=yes", out_file],
                          capture_output=True, text=True, check=True).stdout
    costs = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*)$", line)
        if m and "PROGRAM TOTALS" not in m.group(2):
            costs[m.group(2)] = int(m.group(1).replace(",", ""))
    return costs

def command_line(doc, reps):
    """BUILD RESULTS [--quick]: the build folder, the results folder and the
    rounds to run (one with --quick)."""
    args = [a for a in sys.argv[1:] if a != "--quick"]
    if len(args) != 2:
        raise SystemExit(doc)
    build, results = args
    return build, results, 1 if "--quick" in sys.argv else reps


def main():
    build, results, reps = command_line(__doc__, 3)
    host = os.path.join(build, "mervaxo-host")
    work = os.path.join(results, "hostbench")
    os.makedirs(work, exist_ok=True)
    files = {}
    for n in (3, 10**6, 10**7):
        files[n] = os.path.join(work, f"channels-{n}.json")
        with open(files[n], "w") as f:
            json.dump(scenario(n), f)
    out = os.path.join(work, "out")

    lines = []

    def say(text=""):
        print(text)
        lines.append(text)

    n = 10**6
    ins, life, reading, module_own, own = callgrind(
        [host, "run", files[n]], os.path.join(work, "run-1000000.out"),
        os.path.join(work, "run-1000000.log"))
    base = best_of([host, "run", files[3]], out, reps)
    human = best_of([host, "run", files[n]], out, reps)
    traced = best_of([host, "run", "--json", files[n]], out, reps)
    big = best_of([host, "run", files[10**7]], out, 1)
    json_ins = callgrind([host, "run", "--json", files[n]], os.path.join(work, "json-1000000.out"),
                         os.path.join(work, "json-1000000.log"))[0]
    eval_ins, _, eval_reading, _, _ = callgrind(
        [host, "eval", "[1:1e6]", "--json"], os.path.join(work, "eval-1000000.out"),
        os.path.join(work, "eval-1000000.log"))
    eval_base = best_of([host, "eval", "[1:3]", "--json"], out, reps)
    eval_big = best_of([host, "eval", "[1:4e6]", "--json"], out, reps)

    say("== the host bench near the module: mervaxo-host run, one block's life "
        f"({', '.join(str(c) for c in CALLS)})")
    say(f"   at 10^6 channels, the human report; instructions of the whole process (callgrind)")
    floor = life + reading
    say(f"  {'the whole run':58}{ins:>14,}")
    say(f"  {'the module life (mexFunction, the services it calls included)':58}{life:>14,}")
    say(f"  {'  of which the module own code':58}{module_own:>14,}")
    say(f"  {'reading the expressions (readExpression, the memo)':58}{reading:>14,}")
    say(f"  {'the rest: the bench, the loader, the host record':58}{ins - floor:>14,}")
    ratio = ins / floor if floor else float("nan")
    say(f"  the run / (the life + the reading) = {ratio:.3f}   "
        f"(with the module's own code alone: {ins / (module_own + reading):.3f})")
    say("  the largest self costs of the whole run:")
    for v, name in own[:8]:
        say(f"    {v:>12,}  {name}")
    say()
    say("   peak resident memory (GNU time) and time, medians of "
        f"{reps} run{'s' if reps > 1 else ''} (10^7 channels: one run), with min/median/max")
    say(f"  {'':34}{'status':>7}{'peak KiB':>11}{'B/channel':>11}{'seconds':>9}{'output':>13}"
        f"{'peak KiB min/median/max':>28}{'seconds min/median/max':>24}")
    for label, r, channels in (("3 channels (the base)", base, 0),
                               ("10^6 channels, human report", human, n),
                               ("10^6 channels, --json", traced, n),
                               ("10^7 channels, human report", big, 10**7)):
        per = (r[1] - base[1]) * 1024 / channels if channels else float("nan")
        say(f"  {label:34}{r[0]:>7}{r[1]:>11,.0f}{per:>11.1f}{r[2]:>9.2f}{r[3]:>13,}"
            f"{min_median_max(r[4], 0):>28}{min_median_max(r[5], 2):>24}")
    budget = MEMORY_FACTOR * LIFE_BYTES
    human_per = (human[1] - base[1]) * 1024 / n
    traced_per = (traced[1] - base[1]) * 1024 / n
    big_per = (big[1] - base[1]) * 1024 / 10**7
    say(f"  the life itself holds {LIFE_BYTES} bytes per channel; target: the base + "
        f"{MEMORY_FACTOR} x {LIFE_BYTES} = {budget} bytes per channel")
    json_ratio = json_ins / ins
    say()
    say(f"  run --json at 10^6 channels: {json_ins:,} instructions, {json_ratio:.2f} times the "
        f"human report's")
    say(f"  eval \"[1:1e6]\" --json: {eval_ins:,} instructions, of which reading "
        f"{eval_reading:,}; the rest {(eval_ins - eval_reading) / 1e6:.1f} per element")
    value_kib = 4 * 10**6 * 8 / 1024
    eval_over = (eval_big[1] - eval_base[1]) / value_kib
    say(f"  eval \"[1:4e6]\" --json: peak {eval_big[1]:,.0f} KiB against a base of "
        f"{eval_base[1]:,.0f} KiB ([1:3]); {eval_over:.2f} times the value's {value_kib:,.0f} KiB "
        f"above the base, {eval_big[2]:.2f} s (medians; peak KiB min/median/max "
        f"{min_median_max(eval_big[4], 0)} and {min_median_max(eval_base[4], 0)})")
    say()
    say("== targets (the host bench)")
    verdicts = (
        (f"a run at 10^6 channels within {INSTRUCTION_FACTOR} times the life and the reading",
         ratio <= INSTRUCTION_FACTOR, f"{ratio:.3f}"),
        (f"its peak memory within the base + {budget} bytes per channel (human report)",
         human_per <= budget, f"{human_per:.1f}"),
        # --json holds the run-time data once more, as the doubles the trace
        # writes (8 bytes a channel): within the same budget.
        (f"its peak memory within the base + {budget} bytes per channel (--json)",
         traced_per <= budget, f"{traced_per:.1f}"),
        ("10^7 channels play, every call ok (exit status 0)", big[0] == 0,
         f"status {big[0]}, {big_per:.1f} bytes per channel"),
        (f"run --json at 10^6 channels within {JSON_FACTOR} times the human report's instructions",
         json_ratio <= JSON_FACTOR, f"{json_ratio:.2f}"),
        (f"eval --json within the base + {EVAL_MEMORY_FACTOR} times the value's bytes",
         eval_over <= EVAL_MEMORY_FACTOR, f"{eval_over:.2f}"),
    )
    for what, ok, figure in verdicts:
        say(f"  [{'met' if ok else 'MISSED'}] {what}: {figure}")
    with open(os.path.join(results, "hostbench.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    os.remove(out)


if __name__ == "__main__":
    main()
