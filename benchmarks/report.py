#!/usr/bin/env python3
"""Prints the benchmark ratios from one run of benchmarks/run.sh.

Usage: report.py RESULTS_DIR

RESULTS_DIR holds timings.json (Google Benchmark, with repetitions),
callgrind/CASE.K.out with CASE.K.txt (the counting driver, or Octave, under
callgrind, each case run with K = 0 and with its iteration count) and, when
Octave was there, octave_timings.txt (the nanoseconds of one command-line
call of mervaxo and of the no-op MEX file: the medians over the rounds, then
the smallest and largest of each, then the smallest, median and largest
ratio of the two, round by round).
"""
import json
import os
import re
import statistics
import subprocess
import sys

SIZES = (1000, 100000, 1000000)

# Targets.
DISPATCH_MAX_EXTRA = 30      # instructions of a flag-104 call beyond the direct call
PROCESS_MAX_RATIO = 1.5      # mdlProcessParameters / copy loop, in time
PROCESS_TARGET_SIZES = (100000, 1000000)
JSON_NUMBERS = 100000        # the numbers a json- or chars- case writes
JSON_WHOLE_MAX = 30          # instructions per whole number the trace's JSON text writes
JSON_REAL_MAX = 120          # and per other double


REPETITIONS = {}  # each benchmark's CPU times (ns), repetition by repetition


def medians(path):
    """Median CPU time (ns) and counters of each benchmark, by name; each
    benchmark's times repetition by repetition in REPETITIONS."""
    with open(path) as f:
        doc = json.load(f)
    times, counters, context = {}, {}, doc.get("context", {})
    plain = {}
    for b in doc["benchmarks"]:
        name = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                times[name] = to_ns(b["cpu_time"], b["time_unit"])
                counters[name] = b
        else:
            plain.setdefault(name, []).append(to_ns(b["cpu_time"], b["time_unit"]))
            counters.setdefault(name, b)
    REPETITIONS.update(plain)
    for name, values in plain.items():  # a run without aggregates
        if name not in times:
            values.sort()
            times[name] = values[len(values) // 2]
    return times, counters, context


def to_ns(value, unit):
    return value * {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]


def total(out_file):
    """Instructions of a callgrind run: its summary (or totals) line."""
    summary = None
    with open(out_file) as f:
        for line in f:
            if line.startswith("summary:") or (summary is None and line.startswith("totals:")):
                summary = int(line.split()[1])
    if summary is None:
        raise SystemExit(f"{out_file}: no summary line")
    return summary


def calls_to(out_file, function):
    """Calls of a function (by name, as malloc) in a callgrind run, from
    every call site."""
    names, count, pending = {}, 0, False
    with open(out_file) as f:
        for line in f:
            if line.startswith(("fn=", "cfn=")):
                m = re.match(r"c?fn=\((\d+)\)(?: (.*))?", line.rstrip("\n"))
                if m is None:
                    pending = False
                    continue
                if m.group(2) is not None:
                    names[m.group(1)] = m.group(2)
                pending = line.startswith("cfn=") and names.get(m.group(1)) == function
            elif line.startswith("calls="):
                if pending:
                    count += int(line.split("=", 1)[1].split()[0])
                pending = False
    return count


def runs(cg_dir):
    """{case: (k, out file with k, out file with 0, driver output with k)}."""
    found = {}
    for name in os.listdir(cg_dir):
        m = re.fullmatch(r"(.+)\.(\d+)\.out", name)
        if m and m.group(2) != "0":
            case, k = m.group(1), int(m.group(2))
            found[case] = (k, os.path.join(cg_dir, name),
                           os.path.join(cg_dir, f"{case}.0.out"),
                           os.path.join(cg_dir, f"{case}.{k}.txt"))
    return found


def per_call(entry):
    k, with_k, with_0, _ = entry
    return (total(with_k) - total(with_0)) / k


def driver_result(entry):
    try:
        with open(entry[3]) as f:
            return int(f.read().split()[-1])
    except (OSError, ValueError, IndexError):
        return None


def self_costs(out_file, inclusive=False, keep_object=False):
    """Instructions per function from callgrind_annotate: exclusive, or
    inclusive of what it calls; names with their object file, if asked."""
    text = subprocess.run(["callgrind_annotate", "--threshold=100",
                           f"--inclusive={'yes' if inclusive else 'no'}", out_file],
                          capture_output=True, text=True, check=True).stdout
    costs = {}
    for line in text.splitlines():
        m = re.match(r"\s*([\d,]+)\s+\(\s*[\d.]+%\)\s+(.*)$", line)
        if m and "PROGRAM TOTALS" not in m.group(2):
            name = short(m.group(2))
            if keep_object:
                obj = re.search(r"\[([^\]]*)\]\s*$", m.group(2))
                name = (name, os.path.basename(obj.group(1)) if obj else "")
            costs[name] = costs.get(name, 0) + int(m.group(1).replace(",", ""))
    return costs


def per_call_costs(entry, **kw):
    """{function: instructions per call}, the 0-call run subtracted."""
    k, with_k, with_0, _ = entry
    a, b = self_costs(with_0, **kw), self_costs(with_k, **kw)
    return {n: (b.get(n, 0) - a.get(n, 0)) / k for n in set(a) | set(b)}


def short(name):
    name = re.sub(r"\s*\[[^\]]*\]\s*$", "", name)          # [object file]
    name = re.sub(r"^[^:]*:", "", name, count=1)           # source file
    depth, out = 0, []
    for ch in name:                                        # drop argument lists
        if ch == "(":
            depth += 1
            if depth == 1:
                out.append("()")
        elif ch == ")":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)[:90]


def breakdown(entry, top=8):
    k, with_k, with_0, _ = entry
    a, b = self_costs(with_0), self_costs(with_k)
    rows = [((b[n] - a.get(n, 0)) / k, n) for n in b]
    rows = [r for r in rows if abs(r[0]) >= 0.5]
    rows.sort(key=lambda r: -r[0])
    return rows[:top]


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown"


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    results = sys.argv[1]
    times, counters, context = medians(os.path.join(results, "timings.json"))
    cg = runs(os.path.join(results, "callgrind"))
    ins = {case: per_call(e) for case, e in cg.items()}

    def t(name):
        return times.get(name)

    def ratio(a, b):
        return a / b if a is not None and b not in (None, 0) else float("nan")

    reps = counters.get("flag104/direct", {}).get("repetitions", 1)
    print(f"machine: {os.cpu_count()} processors, {cpu_model()}; load {context.get('load_avg')}")
    print(f"timings: median CPU time of {reps} interleaved repetitions; "
          f"instructions: callgrind, (run with K calls - run with 0) / K")
    print()

    verdicts = []

    print("== flag 104 (mdlOutputs) per call")
    print(f"{'':28}{'time ns':>10}{'instr':>10}{'time ns min/median/max':>26}")
    for label, bench, case in (("direct mdlOutputs", "flag104/direct", "direct104"),
                               ("mexFunction, plain", "flag104/mexFunction", "mex104"),
                               ("mexFunction in boundary", "flag104/callMexFunction",
                                "boundary104")):
        print(f"  {label:26}{fmt(t(bench), 1):>10}{fmt(ins.get(case), 0):>10}"
              f"{times_spread(bench, 1):>26}")
    d_t = ratio(t("flag104/mexFunction"), t("flag104/direct"))
    d_i = ratio(ins.get("mex104"), ins.get("direct104"))
    extra = ins.get("mex104", float("nan")) - ins.get("direct104", float("nan"))
    print(f"  dispatch/direct ratio      time {d_t:.2f} "
          f"(min/median/max {spread('flag104/mexFunction', 'flag104/direct')})   "
          f"instructions {d_i:.2f} ({extra:+.0f} instructions)")
    b_t = (t("flag104/callMexFunction") or float("nan")) - (t("flag104/mexFunction") or 0)
    b_i = ins.get("boundary104", float("nan")) - ins.get("mex104", float("nan"))
    print(f"  call boundary's own cost   time {b_t:+.1f} ns   instructions {b_i:+.0f}")
    verdicts.append((f"flag-104 call within {DISPATCH_MAX_EXTRA} instructions of the direct call",
                     extra <= DISPATCH_MAX_EXTRA, f"{extra:+.0f}"))
    print()

    print("== mdlProcessParameters against the physical floor: a copy loop reading 8 bytes")
    print("   and writing 4 per channel; beside them the plain conversion (nearbyint per element)")
    print(f"{'channels':>10}{'copy ns':>12}{'process ns':>12}{'ratio':>7}{'nearbyint ns':>14}"
          f"{'ratio':>7}{'copy instr':>13}{'process instr':>15}{'ratio':>7}{'nearbyint':>12}"
          f"{'ratio':>7}{'allocs':>8}{'time ratio min/median/max':>28}")
    allocs_all = 0.0
    for n in SIZES:
        ct, pt, nt = (t(f"convert/{w}/{n}") for w in ("copy", "mdlProcessParameters", "nearbyint"))
        ci, pi, ni = (ins.get(f"{w}:{n}") for w in ("copy", "process", "nearbyint"))
        allocs = counters.get(f"convert/mdlProcessParameters/{n}", {}).get("host_allocs")
        if f"process:{n}" in cg:
            counted = driver_result(cg[f"process:{n}"])
            allocs = counted if allocs is None else max(allocs, counted or 0)
        allocs_all = max(allocs_all, allocs or 0)
        print(f"{n:>10}{fmt(ct, 0):>12}{fmt(pt, 0):>12}{ratio(pt, ct):>7.2f}{fmt(nt, 0):>14}"
              f"{ratio(nt, ct):>7.2f}{fmt(ci, 0):>13}{fmt(pi, 0):>15}{ratio(pi, ci):>7.2f}"
              f"{fmt(ni, 0):>12}{ratio(ni, ci):>7.2f}{fmt(allocs, 0):>8}"
              f"{spread(f'convert/mdlProcessParameters/{n}', f'convert/copy/{n}'):>28}")
        if n in PROCESS_TARGET_SIZES:
            r = ratio(pt, ct)
            verdicts.append((f"mdlProcessParameters within {PROCESS_MAX_RATIO} times the copy "
                             f"loop's time at {n} channels", r <= PROCESS_MAX_RATIO,
                             f"{r:.2f} (instructions {ratio(pi, ci):.2f})"))
    print("  time ns, min/median/max over the repetitions: " + "; ".join(
        f"{w} {n} {times_spread(f'convert/{w}/{n}', 0)}"
        for n in SIZES for w in ("copy", "mdlProcessParameters", "nearbyint")))
    print("  nearbyint / copy loop, time ratio min/median/max: " + ", ".join(
        f"{n} {spread(f'convert/nearbyint/{n}', f'convert/copy/{n}')}" for n in SIZES))
    print("  per channel at 10^6: " + ", ".join(
        f"{label} {fmt(ratio(t(f'convert/{w}/1000000'), 1e6), 2)} ns"
        for label, w in (("copy", "copy"), ("mdlProcessParameters", "mdlProcessParameters"),
                         ("nearbyint", "nearbyint"))))
    lo, hi = SIZES[0], SIZES[-1]
    scale = hi / lo
    g_i = ratio(ins.get(f"process:{hi}"), ins.get(f"process:{lo}"))
    gc_i = ratio(ins.get(f"copy:{hi}"), ins.get(f"copy:{lo}"))
    print(f"  growth {lo} -> {hi} channels in instructions, cost({hi})/cost({lo})/{scale:.0f} "
          f"(1.0 = linear): mdlProcessParameters {g_i / scale:.4f}, copy loop {gc_i / scale:.4f}")
    m118 = [t(f"convert/mexFunction118/{n}") for n in SIZES]
    i118 = [ins.get(f"mex118:{n}") for n in SIZES if f"mex118:{n}" in ins]
    print("  the same through mexFunction (flag 118), time ns: " +
          ", ".join(fmt(v, 0) for v in m118) +
          ("; instructions: " + ", ".join(fmt(v, 0) for v in i118) if i118 else ""))
    verdicts.append(("mdlProcessParameters allocates nothing", allocs_all == 0,
                     f"{allocs_all:.0f}"))
    verdicts.append(("cost linear in the channel count (instructions, growth at most 1.05)",
                     g_i / scale <= 1.05, f"{g_i / scale:.4f}"))
    print()

    print("== whole calls (inside the call boundary)")
    print(f"{'':28}{'time ns':>10}{'instr':>10}{'host allocs':>13}"
          f"{'time ns min/median/max':>26}")
    for label, bench, case in (("host initialisation call", "call/init", "init"),
                               ("command line, 8 parameters", "call/cmdline8", "cmdline"),
                               ("block life (8 calls)", "call/life", "life"),
                               ("the same, host bench play", "call/life-hostbench",
                                "life-hostbench")):
        if t(bench) is None and case not in ins:
            continue
        allocs = counters.get(bench, {}).get("host_allocs")
        print(f"  {label:26}{fmt(t(bench), 0):>10}{fmt(ins.get(case), 0):>10}"
              f"{fmt(allocs, 1):>13}{times_spread(bench, 0):>26}")
    if "life-hostbench" in ins and "life" in ins:
        print(f"  host bench play / the life  time {ratio(t('call/life-hostbench'), t('call/life')):.2f} "
              f"(min/median/max {spread('call/life-hostbench', 'call/life')})   "
              f"instructions {ratio(ins['life-hostbench'], ins['life']):.2f}")
    print()

    if "octave-cmdline" in cg and "octave-noop" in cg:
        octave_section(cg, ins, results)

    json_numbers_section(ins, verdicts)

    for case, title in (("mex104", "flag 104 through mexFunction"),
                        ("process:1000", "mdlProcessParameters, 1000 channels"),
                        ("copy:1000", "the copy loop, 1000 channels"),
                        ("boundary104", "flag 104 inside the call boundary")):
        if case in cg:
            print(f"== where the instructions go: {title} (self cost per call)")
            for cost, name in breakdown(cg[case]):
                print(f"  {cost:9.1f}  {name}")
            print()

    print("== targets")
    for what, ok, figure in verdicts:
        print(f"  [{'met' if ok else 'MISSED'}] {what}: {figure}")


def octave_section(cg, ins, results):
    """The Octave command-line call against the no-op MEX file, and what the
    difference is made of."""
    mi, ni = ins["octave-cmdline"], ins["octave-noop"]
    times = None
    try:
        with open(os.path.join(results, "octave_timings.txt")) as f:
            times = [float(v) for v in f.read().split()]
    except (OSError, ValueError):
        pass
    print("== the Octave command-line call mervaxo([], [], [], 0, <8 parameters>) against a")
    print("   MEX file that only returns a 38-by-1 array, with the same arguments (per call)")
    print(f"{'':28}{'time ns':>10}{'instr':>10}")
    print(f"  {'mervaxo':26}{fmt(times[0] if times else None, 0):>10}{fmt(mi, 0):>10}")
    print(f"  {'no-op MEX file':26}{fmt(times[1] if times else None, 0):>10}{fmt(ni, 0):>10}")
    print(f"  ratio                      time {ratio_of(times, 0, 1):.2f}   "
          f"instructions {mi / ni:.3f} ({mi - ni:+,.0f})")
    if times and len(times) >= 9:
        print(f"  time ns min/median/max over the rounds: mervaxo {fmt(times[2], 0)}/"
              f"{fmt(times[0], 0)}/{fmt(times[3], 0)}, no-op {fmt(times[4], 0)}/"
              f"{fmt(times[1], 0)}/{fmt(times[5], 0)}; the ratio, round by round, "
              f"{times[6]:.2f}/{times[7]:.2f}/{times[8]:.2f}")
    # Inclusive costs, the no-op call's subtracted function by function.
    incl_m = per_call_costs(cg["octave-cmdline"], inclusive=True)
    incl_n = per_call_costs(cg["octave-noop"], inclusive=True)

    def more(name):
        return incl_m.get(name, 0) - incl_n.get(name, 0)
    # After the MEX function returns, Octave's mex::~mex releases what the
    # call left: the arrays (with the copies of their data that it made for
    # the module's reads) and its list of the call's allocations, where the
    # stand-alone record's four have left their entries.
    after = more("mex::~mex()")
    arrays = more("mxArray::~mxArray()")
    # The stand-alone record's four allocations and their release.
    alloc = more("mxCalloc") + more("mxFree") + (after - arrays)
    # The module's own instructions (self cost in its file).
    self_m = per_call_costs(cg["octave-cmdline"], keep_object=True)
    self_n = per_call_costs(cg["octave-noop"], keep_object=True)
    own = (sum(v for (name, obj), v in self_m.items() if obj == "mervaxo.mex") -
           sum(v for (name, obj), v in self_n.items() if obj == "mervaxo_noop.mex"))
    # Everything else inside the MEX function: Octave's array services.
    services = more("mexFunction") - (more("mxCalloc") + more("mxFree")) - own
    rest = (mi - ni) - more("mexFunction") - after
    print(f"  the difference: {mi - ni:,.0f} instructions")
    rows = (("the stand-alone record's 4 allocations (mxCalloc, mxFree, Octave's list)",
             alloc),
            ("the module's own code", own),
            ("Octave's array services the module calls (mxGetPr, mxGetM, ...)", services),
            ("Octave's release of the arrays, more after the module's reads", arrays),
            ("the rest of Octave's handling of the call", rest))
    for label, v in rows:
        print(f"    {label:72}{v:>7,.0f}")
    besides = mi - alloc
    print(f"  without the 4 allocations: {besides:,.0f} instructions, "
          f"{besides / ni:.3f} of the no-op call")
    print()


def json_numbers_section(ins, verdicts):
    """The numbers of a list written as the trace writes run-time data, per
    number, against std::to_chars of the same numbers into one buffer."""
    if f"json-whole:{JSON_NUMBERS}" not in ins:
        return
    print(f"== JSON numbers: a list of {JSON_NUMBERS} written as the trace writes it, per number,")
    print("   against std::to_chars of the same numbers (the shortest text, no layout)")
    print(f"{'numbers':>28}{'written':>10}{'to_chars':>10}{'ratio':>7}")
    # The mixed list k/3 is shown beside them; the targets are the whole
    # numbers' and the other doubles' (none of them whole).
    for label, kind, most, each in (("whole, 1 to N", "whole", JSON_WHOLE_MAX, "whole number"),
                                    ("other doubles, k/3 not whole", "fraction", JSON_REAL_MAX,
                                     "other double"),
                                    ("mixed, k/3", "real", None, None)):
        key = f"json-{kind}:{JSON_NUMBERS}"
        if key not in ins:
            continue
        ours = ins[key] / JSON_NUMBERS
        floor = ins.get(f"chars-{kind}:{JSON_NUMBERS}", float("nan")) / JSON_NUMBERS
        print(f"{label:>28}{ours:>10.1f}{floor:>10.1f}{ratio_of([ours, floor], 0, 1):>7.2f}")
        if most is not None:
            verdicts.append((f"at most {most} instructions per {each} written",
                             ours <= most, f"{ours:.1f} (std::to_chars alone {floor:.1f})"))
    print()


def min_median_max(values, digits=2, scale=1.0):
    """"min/median/max" of values (scaled), or '-' when there are none."""
    v = sorted(x * scale for x in values)
    if not v:
        return "-"
    return "/".join(fmt(x, digits) for x in (v[0], statistics.median(v), v[-1]))


def spread(a, b):
    """min/median/max of the time ratio a/b over the repetitions, each of a
    against the same repetition of b (interleaved, they share the
    machine's moment); '-' when the run kept no repetitions."""
    ra, rb = REPETITIONS.get(a, []), REPETITIONS.get(b, [])
    return min_median_max([x / y for x, y in zip(ra, rb) if y])


def times_spread(name, digits):
    """min/median/max of a benchmark's CPU times (ns) over the repetitions."""
    return min_median_max(REPETITIONS.get(name, []), digits)


def ratio_of(values, i, j):
    if not values or values[j] == 0:
        return float("nan")
    return values[i] / values[j]


def fmt(v, digits):
    if v is None:
        return "-"
    if isinstance(v, float) and v != v:
        return "nan"
    return f"{v:,.{digits}f}"


if __name__ == "__main__":
    main()
