#!/usr/bin/env bash
# Builds the benchmarks and runs them, then prints the ratios against the
# floors:
#  - timings: the Google Benchmark suite, every benchmark repeated with the
#    repetitions interleaved at random, medians compared side by side; and,
#    when Octave is installed, the Octave command-line call against a no-op
#    MEX file, in turns;
#  - instruction counts: the counting driver (and Octave) under valgrind's
#    callgrind, each case run with 0 and with K calls, (difference) / K per
#    call;
#  - the host bench's expression reader against Octave's evaluation of the
#    same texts (benchmarks/reader.sh);
#  - models of 1 to 10,000 blocks played by the host bench: time and memory
#    per block, and the instructions and mallocs of one play per block under
#    callgrind, against the minimal host's life (benchmarks/models_report.py);
#  - the first scripts/run.sh of a fresh copy of the tree against the module
#    alone and against that of 2a3aefe (benchmarks/first_build.sh).
# Usage: benchmarks/run.sh [--quick]
#   --quick                  fewer repetitions (a smoke run, not for figures)
# Environment:
#   MERVAXO_BENCH_BUILD      build directory (default: build-bench)
#   MERVAXO_BENCH_REPS       timing repetitions (default: 9)
#   MERVAXO_BENCH_JOBS       callgrind runs at once (default: half the processors, at most 8)
# Installs the Debian packages it needs when they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."

reps=${MERVAXO_BENCH_REPS:-9}
min_time=0.2
quick=0
if [ "${1:-}" = --quick ]; then
  quick=1
  reps=3
  min_time=0.05
fi
build=${MERVAXO_BENCH_BUILD:-build-bench}
jobs=${MERVAXO_BENCH_JOBS:-$(( $(nproc) / 2 > 8 ? 8 : ($(nproc) / 2 < 1 ? 1 : $(nproc) / 2) ))}

# ---- packages -------------------------------------------------------------
scripts/deps.sh build
missing=()
for p in libbenchmark-dev valgrind python3 time; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}" >&2
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# ---- build ----------------------------------------------------------------
echo "== build ($build, Release)" >&2
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERVAXO_BENCHMARKS=ON \
  -DMERVAXO_TESTS=OFF >/dev/null
cmake --build "$build" --target benchmarks >/dev/null

results="$build/bench-results"
rm -rf "$results"
mkdir -p "$results/callgrind"

# ---- timings ----------------------------------------------------------------
echo "== timings: $reps interleaved repetitions" >&2
"$build/mervaxo_bench" \
  --benchmark_repetitions="$reps" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_min_time="$min_time" \
  --benchmark_display_aggregates_only=true \
  --benchmark_out="$results/timings.json" --benchmark_out_format=json \
  >"$results/timings.txt" 2>&1 || { cat "$results/timings.txt" >&2; exit 1; }

# ---- instruction counts -------------------------------------------------------
# case and K (calls counted); each also runs with 0 calls as its baseline.
cases=(
  "direct104 2000" "mex104 2000" "boundary104 2000"
  "copy:1000 200" "nearbyint:1000 200" "process:1000 200" "mex118:1000 200"
  "copy:100000 8" "nearbyint:100000 8" "process:100000 8" "mex118:100000 8"
  "copy:1000000 4" "nearbyint:1000000 4" "process:1000000 4" "mex118:1000000 4"
  "init 500" "cmdline 500" "life 200"
)
# The host bench's play of the same life, when the tree has the host bench.
if "$build/mervaxo_bench_count" life-hostbench 0 >/dev/null 2>&1; then
  cases+=("life-hostbench 20")
  # Numbers written as the trace's JSON text writes them, and their floor.
  cases+=("json-whole:100000 3" "chars-whole:100000 3" "json-real:100000 3" "chars-real:100000 3"
          "json-fraction:100000 3" "chars-fraction:100000 3")
fi
# The command-line call in Octave and its floor, a MEX file that only returns
# a 38-by-1 array, when Octave and both MEX files are there.
octave_dirs=("$PWD/$build/octave" "$PWD/$build/bench-octave")
octave_script="$PWD/benchmarks/octave_cmdline.m"
with_octave=0
if command -v octave-cli >/dev/null && [ -f "${octave_dirs[0]}/mervaxo.mex" ] &&
   [ -f "${octave_dirs[1]}/mervaxo_noop.mex" ]; then
  with_octave=1
  cases+=("octave-cmdline 1000" "octave-noop 1000")
  echo "== Octave timings: command-line call against the no-op MEX file" >&2
  # Octave prints a notice of its own at exit; only the figures are kept.
  (cd "$results" && octave-cli --no-gui --norc -q "$octave_script" time "$reps" 2000 \
     "${octave_dirs[@]}" 2>/dev/null | tail -1 >octave_timings.txt)
fi
runs=()
for c in "${cases[@]}"; do
  set -- $c
  runs+=("$1 0" "$1 $2")
done
echo "== instruction counts: ${#runs[@]} callgrind runs, $jobs at a time" >&2
export BUILD="$build" OUT="$results/callgrind" OCTAVE_SCRIPT="$octave_script"
export OCTAVE_DIRS="${octave_dirs[*]}"
printf '%s\n' "${runs[@]}" | xargs -P "$jobs" -L 1 sh -c '
  k=$1
  case "$0" in
    octave-cmdline) set -- octave-cli --no-gui --norc -q "$OCTAVE_SCRIPT" count mervaxo "$k" $OCTAVE_DIRS ;;
    octave-noop) set -- octave-cli --no-gui --norc -q "$OCTAVE_SCRIPT" count mervaxo_noop "$k" $OCTAVE_DIRS ;;
    *) set -- "$BUILD/mervaxo_bench_count" "$0" "$k" ;;
  esac
  valgrind --tool=callgrind --callgrind-out-file="$OUT/$0.$k.out" \
    "$@" >"$OUT/$0.$k.txt" 2>"$OUT/$0.$k.log" ||
    { echo "callgrind run $0 $k failed:" >&2; cat "$OUT/$0.$k.log" >&2; exit 255; }'

# ---- ratios -----------------------------------------------------------------
python3 benchmarks/report.py "$results" | tee "$results/report.txt"

# ---- the expression reader against Octave -----------------------------------
if command -v octave-cli >/dev/null; then
  echo "== the expression reader against Octave: $reps rounds" >&2
  MERVAXO_BENCH_BUILD="$build" benchmarks/reader.sh "$reps"
fi

# ---- models -------------------------------------------------------------------
# Whole models played by the host bench's library, when the tree has it: the
# timings and memory of every size, then each counted size under callgrind
# with 0 and 1 plays after a first one; benchmarks/models_report.py prints
# them per block against the minimal host's life.
if [ -x "$build/mervaxo_bench_models" ]; then
  model_sizes=1,10,100,1000,10000
  counted=(1000 10000)
  model_reps=5
  if [ "$quick" = 1 ]; then
    model_sizes=1,10,100,1000
    counted=(100 1000)
    model_reps=1
  fi
  echo "== models: $model_sizes blocks, $model_reps timed plays each" >&2
  "$build/mervaxo_bench_models" --sizes "$model_sizes" --reps "$model_reps" \
    --json "$results/models.json" >"$results/models.txt"
  echo "== models: instruction counts of ${counted[*]} blocks" >&2
  mkdir -p "$results/models"
  for n in "${counted[@]}"; do printf '%s 0\n%s 1\n' "$n" "$n"; done |
    xargs -P "$jobs" -L 1 sh -c '
      valgrind --tool=callgrind --callgrind-out-file="$OUT/../models/$0.$1.out" \
        "$BUILD/mervaxo_bench_models" --count "$0" "$1" 2>"$OUT/../models/$0.$1.log" ||
        { echo "callgrind run of $0 blocks failed:" >&2; cat "$OUT/../models/$0.$1.log" >&2; exit 255; }'
  { echo; python3 benchmarks/models_report.py "$results"; } | tee -a "$results/report.txt"
fi

# ---- the host bench near the module ---------------------------------------------
# mervaxo-host playing a block of 10^6 channels (and 10^7) against the life's
# own instructions and memory.
echo "== the host bench: mervaxo-host run at 10^6 and 10^7 channels" >&2
hostbench_args=()
[ "$quick" = 1 ] && hostbench_args+=(--quick)
{
  echo
  python3 benchmarks/hostbench_run.py "$build" "$results" "${hostbench_args[@]}"
  echo
  python3 benchmarks/several_scenarios.py "$build" "$results" "${hostbench_args[@]}"
} | tee -a "$results/report.txt"

# ---- the first build ----------------------------------------------------------
# The first scripts/run.sh of a fresh copy of the committed tree, against the
# configure and the module alone, in turns (benchmarks/first_build.sh), and
# against the first run of the tree of the first performance figures, where
# one file held the command line and the JSON documents, when the history
# holds it.
first_reference=2a3aefe187102e4b4d56f1951f0fa01c18969fe7
if git rev-parse --git-dir >/dev/null 2>&1; then
  first_runs=3
  [ "$quick" = 1 ] && first_runs=1
  against=()
  git cat-file -e "$first_reference^{commit}" 2>/dev/null && against=("$first_reference")
  echo "== first build: $first_runs fresh first runs of scripts/run.sh against the module alone${against:+ and ${first_reference:0:7}}" >&2
  {
    echo
    echo "The first scripts/run.sh of a fresh copy (benchmarks/first_build.sh):"
    benchmarks/first_build.sh "$first_runs" "${against[@]}"
  } | tee -a "$results/report.txt"
fi
echo "(raw results: $results)" >&2
