#!/usr/bin/env python3
"""Reading at scale: the time and peak memory of `mervaxo-host run` on
inputs at 1, 10 and 100 times a size, to show that reading grows linearly
with what is read.

Usage: benchmarks/reading_scale.py [MERVAXO_HOST] [--reps N]

MERVAXO_HOST defaults to build/mervaxo-host. Each input is written to a
temporary folder and played N times (default 5) under GNU time with a
reading budget of 8 GiB (so that the largest is read whole rather than
refused); the figures are the medians of the wall time and of the peak
resident memory (GNU time's). The base is the bench on the smallest
scenario; "MiB over base" is what the input added. The scenarios make no calls, so the
run is the reading and the report of what was read. The nesting input is
refused once read (its lists are not expressions): its figures are those
of reading the JSON text.

Inputs, at scale 1:
  variables  a chain of 10,000 variables (v2 = v1 + 1, ...) used by a parameter
  model      300 blocks, each with a variable of its own, over 3,000 model variables
  nesting    100 lists each nested 900 deep
  values     a dialog parameter of 100,000 numbers ("[1 2 3 ...]")
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

BUDGET = "8GiB"
SCALES = [1, 10, 100]
PARAMETERS = ["0.01", "'lab_board/pci'", "768", "[1 2]", "[1 2 3]", "0", "[]", "[]"]


def variables(k):
    n = 10000 * k
    vars_ = {"v1": "1"}
    for i in range(2, n + 1):
        vars_[f"v{i}"] = f"v{i - 1} + 1"
    params = list(PARAMETERS)
    params[5] = f"v{n}"
    return {"variables": vars_, "parameters": params, "calls": []}


def model(k):
    blocks, model_vars = 300 * k, 3000 * k
    vars_ = {f"m{i}": str(i) for i in range(model_vars)}
    out = []
    for b in range(blocks):
        params = list(PARAMETERS)
        params[5] = f"own + m{b % model_vars}"
        out.append({"path": f"rig/b{b}", "variables": {"own": str(b)}, "parameters": params})
    return {"variables": vars_, "blocks": out, "calls": []}


def nesting(k):
    deep = "[" * 900 + "]" * 900
    return "{\"parameters\": [" + ", ".join([deep] * (100 * k)) + "]}"


def values(k):
    n = 100000 * k
    params = list(PARAMETERS)
    params[3] = "[" + " ".join(str(i) for i in range(1, n + 1)) + "]"
    return {"parameters": params, "calls": []}


INPUTS = {"variables": variables, "model": model, "nesting": nesting, "values": values}


def measure(host, path, reps):
    """Median wall seconds and peak resident MiB of reps runs. The peak is
    GNU time's of its child: a child of this script would start from the
    script's own peak (it has just built a large input)."""
    seconds, rss = [], []
    figures = path + ".time"
    for _ in range(reps):
        start = time.perf_counter()
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", figures, host, "run", path,
                        "--read-budget", BUDGET],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds.append(time.perf_counter() - start)
        with open(figures) as f:
            rss.append(int(f.read().split()[-1]) / 1024)
    os.remove(figures)
    return statistics.median(seconds), statistics.median(rss)


def main():
    args = sys.argv[1:]
    reps = 5
    if "--reps" in args:
        at = args.index("--reps")
        reps = int(args[at + 1])
        del args[at:at + 2]
    host = args[0] if args else "build/mervaxo-host"
    print(f"{'input':<10} {'scale':>5} {'bytes':>11} {'seconds':>8} {'x scale 1':>9} "
          f"{'peak MiB':>9} {'MiB over base':>13}")
    with tempfile.TemporaryDirectory() as tmp:
        # The process's own base: the same bench on the smallest scenario.
        base_path = os.path.join(tmp, "base.json")
        with open(base_path, "w") as f:
            json.dump({"parameters": PARAMETERS, "calls": []}, f)
        _, base_rss = measure(host, base_path, reps)
        print(f"{'base':<10} {'':>5} {os.path.getsize(base_path):>11} {'':>8} {'':>9} "
              f"{base_rss:>9.1f}")
        for name, make in INPUTS.items():
            first = None
            for k in SCALES:
                doc = make(k)
                path = os.path.join(tmp, f"{name}_{k}.json")
                with open(path, "w") as f:
                    f.write(doc if isinstance(doc, str) else json.dumps(doc))
                secs, rss = measure(host, path, reps)
                if first is None:
                    first = (secs, rss)
                ratio = secs / first[0] if first[0] > 0 else float("nan")
                print(f"{name:<10} {k:>5} {os.path.getsize(path):>11} {secs:>8.3f} "
                      f"{ratio:>9.1f} {rss:>9.1f} {rss - base_rss:>13.1f}", flush=True)
                os.remove(path)


if __name__ == "__main__":
    main()
