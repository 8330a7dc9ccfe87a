#!/usr/bin/env python3
"""The models section of benchmarks/run.sh: whole models played by the host
bench's library (mervaxo_bench_models), per block, against the benchmarks'
minimal host playing the same life (the benchmark call/life and the
counting case life), with the targets.

Usage: models_report.py RESULTS_DIR

Reads from RESULTS_DIR: models.json (mervaxo_bench_models --json: every
timed play's seconds and the heap figures of each size), models/N.K.out
(callgrind of --count N K, K = 0 and 1), timings.json (call/life, its
repetitions) and callgrind/life.K.out (the counting case life, K = 0 and
its count).
"""
import json
import os
import re
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402
from report import calls_to, fmt, min_median_max, per_call_costs, ratio_of, total  # noqa: E402

LIFE_FACTOR = 3           # instructions per block within 3 x the minimal host's life
MALLOC_MAX = 60           # calls of malloc per block
HEAP_FACTOR = 1.5         # heap at the audit within 1.5 x the records' floor
LINEAR_MAX = 1.05         # instructions per block, largest counted size / smallest
# Where a play's instructions go: inclusive costs, so the lines overlap.
PARTS = (("the play and its JSON form (ModelPlay::play)", "mervaxo::perf::ModelPlay::play()"),
         ("the calls through mexFunction (module, host services, lumbrec's answer)",
          "mexFunction"),
         ("  of which the bench's answer to lumbrec", "mervaxo::bench::lumbrec()"),
         ("reading the dialog expressions (ScenarioValues)",
          "mervaxo::bench::ScenarioValues::ScenarioValues()"),
         ("writing the trace's JSON form (writeTrace)", "mervaxo::bench::writeTrace()"))


def listing(directory):
    return os.listdir(directory) if os.path.isdir(directory) else []


def counted(directory, case):
    """{K: out file} of the callgrind runs of a case (CASE.K.out)."""
    found = {}
    for name in listing(directory):
        m = re.fullmatch(re.escape(case) + r"\.(\d+)\.out", name)
        if m:
            found[int(m.group(1))] = os.path.join(directory, name)
    return found


def per_run(runs, measure):
    """(measure of the run with K - the run with 0) / K, or None."""
    ks = [k for k in runs if k]
    if 0 not in runs or not ks:
        return None
    k = max(ks)
    return (measure(runs[k]) - measure(runs[0])) / k


# Every way a program takes memory from the heap: operator new goes through
# malloc, and calloc and realloc are counted as one allocation a call.
ALLOCATORS = ("malloc", "calloc", "realloc", "aligned_alloc", "posix_memalign", "memalign")


def allocations(out_file):
    return sum(calls_to(out_file, name) for name in ALLOCATORS)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    results = sys.argv[1]
    with open(os.path.join(results, "models.json")) as f:
        rows = json.load(f)
    report.medians(os.path.join(results, "timings.json"))
    life_ns = report.REPETITIONS.get("call/life", [])
    life_runs = counted(os.path.join(results, "callgrind"), "life")
    life_ins = per_run(life_runs, total)
    life_mallocs = per_run(life_runs, allocations)

    print("== models: N blocks played by the host bench's library on one module, each block's")
    print("   whole life and the trace's JSON form written, as mervaxo-host run --json plays a")
    print("   model (mervaxo_bench_models); the floor is the benchmarks' minimal host playing")
    print("   the same life (call/life, counting case life)")
    plays = len(rows[0]["play_seconds"]) if rows else 0
    print(f"   time per block: min/median/max over {plays} timed plays; the floor's over "
          f"{len(life_ns)} repetitions")
    floor_us = statistics.median(life_ns) / 1e3 if life_ns else None
    print(f"{'blocks':>9}{'us per block':>26}{'/ floor':>9}{'vs 1000':>9}")
    at_1000 = next((statistics.median(r["play_seconds"]) / r["blocks"]
                    for r in rows if r["blocks"] == 1000), None)
    for r in rows:
        per = [s / r["blocks"] for s in r["play_seconds"]]
        med = statistics.median(per) * 1e6
        vs = statistics.median(per) / at_1000 if at_1000 else float("nan")
        print(f"{r['blocks']:>9,}{min_median_max(per, 2, 1e6):>26}{ratio_of([med, floor_us or 0], 0, 1):>9.1f}"
              f"{vs:>9.3f}")
    print(f"{'floor':>9}{min_median_max(life_ns, 2, 1e-3):>26}")
    print()

    sizes = sorted(int(name.split(".")[0]) for name in listing(os.path.join(results, "models"))
                   if re.fullmatch(r"\d+\.1\.out", name))
    print("   instructions and allocations (calls of malloc, calloc, realloc and the aligned")
    print("   forms) per block: callgrind, one play (--count N 1 less --count N 0, / N; the")
    print("   floor's K calls less 0, / K)")
    print(f"{'blocks':>9}{'instructions':>14}{'floor':>10}{'ratio':>8}{'vs first':>10}"
          f"{'allocs':>10}{'floor':>8}{'ratio':>8}{'calloc':>8}")
    figures = {}
    for n in sizes:
        runs = {k: os.path.join(results, "models", f"{n}.{k}.out") for k in (0, 1)}
        ins = (total(runs[1]) - total(runs[0])) / n
        mallocs = (allocations(runs[1]) - allocations(runs[0])) / n
        callocs = (calls_to(runs[1], "calloc") - calls_to(runs[0], "calloc")) / n
        figures[n] = (ins, mallocs)
        first = figures[sizes[0]][0]
        print(f"{n:>9,}{ins:>14,.0f}{fmt(life_ins, 0):>10}"
              f"{ratio_of([ins, life_ins or 0], 0, 1):>8.2f}{ins / first:>10.4f}"
              f"{mallocs:>10.1f}{fmt(life_mallocs, 1):>8}"
              f"{ratio_of([mallocs, life_mallocs or 0], 0, 1):>8.2f}{callocs:>8.1f}")
    if sizes:
        n = sizes[-1]
        costs = per_call_costs((n, os.path.join(results, "models", f"{n}.1.out"),
                                os.path.join(results, "models", f"{n}.0.out"), None),
                               inclusive=True)
        print(f"   where they go at {n:,} blocks, per block (inclusive, so the lines overlap):")
        for label, name in PARTS:
            print(f"  {label:74}{fmt(costs.get(name), 0):>10}")
        whole, calls, reading, writing = (costs.get(PARTS[i][1]) for i in (0, 1, 3, 4))
        if None not in (whole, calls, reading, writing):
            print(f"  {'the rest: the player around the calls, the host records, the checks':74}"
                  f"{whole - calls - reading - writing:>10,.0f}")
    print()

    print("   heap per block (mallinfo2, one measured play; a KB is 1,000 bytes): at the audit,")
    print("   the play's peak; the highest while the JSON form is written; held by the result;")
    print("   the floor: the records (the SimStruct, the dialog values' data) and the trace")
    print("   written as compact JSON")
    print(f"{'blocks':>9}{'audit KB':>10}{'writing KB':>12}{'held KB':>9}{'floor KB':>10}"
          f"{'audit/floor':>13}")
    heap_ratio = {}
    for r in rows:
        floor = r["record_bytes_per_block"] + r["trace_text_bytes_per_block"]
        audit = r["heap_at_end_bytes_per_block"]
        heap_ratio[r["blocks"]] = audit / floor
        print(f"{r['blocks']:>9,}{audit / 1e3:>10.2f}"
              f"{r['heap_writing_json_bytes_per_block'] / 1e3:>12.2f}"
              f"{r['trace_heap_bytes_per_block'] / 1e3:>9.2f}{floor / 1e3:>10.2f}"
              f"{audit / floor:>13.2f}")
    print()

    print("== targets (models)")
    verdicts = []
    if figures and life_ins:
        worst = max(v[0] for v in figures.values())
        verdicts.append((f"instructions per block within {LIFE_FACTOR} times the minimal host's "
                         f"life ({LIFE_FACTOR * life_ins:,.0f})", worst <= LIFE_FACTOR * life_ins,
                         f"{worst:,.0f}, {worst / life_ins:.2f} times"))
    if figures:
        worst = max(v[1] for v in figures.values())
        verdicts.append((f"at most {MALLOC_MAX} allocations per block", worst <= MALLOC_MAX,
                         f"{worst:.1f}"))
        growth = figures[sizes[-1]][0] / figures[sizes[0]][0]
        verdicts.append((f"linear: instructions per block at {sizes[-1]:,} blocks within "
                         f"{LINEAR_MAX} of {sizes[0]:,}'s", growth <= LINEAR_MAX,
                         f"{growth:.4f}"))
    if heap_ratio:
        worst = max(heap_ratio.values())
        verdicts.append((f"heap per block at the audit within {HEAP_FACTOR} times the records' "
                         f"floor, every size", worst <= HEAP_FACTOR, f"{worst:.2f}"))
    for what, ok, figure in verdicts:
        print(f"  [{'met' if ok else 'MISSED'}] {what}: {figure}")


if __name__ == "__main__":
    main()
