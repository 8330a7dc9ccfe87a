#!/usr/bin/env bash
# The host bench's expression reader against GNU Octave's evaluation of the
# same texts, both timed in their own process, each reading on its own:
# prints for every text of mervaxo_bench_reader's table the minimum, median
# and maximum over the rounds of the reader, of its floor (a host array of
# the value's class and shape made and written) and of Octave, and the
# ratios of the medians.
# Usage: benchmarks/reader.sh [ROUNDS]     (default 9)
# Environment: MERVAXO_BENCH_BUILD, the build directory (default build-bench).
# Needs octave-cli (Debian: octave) and libbenchmark-dev.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=${1:-9}
build=${MERVAXO_BENCH_BUILD:-build-bench}
results="$build/bench-results"
mkdir -p "$results"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DMERVAXO_BENCHMARKS=ON \
  -DMERVAXO_TESTS=OFF >/dev/null
cmake --build "$build" --target mervaxo_bench_reader >/dev/null

"$build/mervaxo_bench_reader" texts "$results/reader_texts.txt"
"$build/mervaxo_bench_reader" \
  --benchmark_repetitions="$rounds" \
  --benchmark_enable_random_interleaving=true \
  --benchmark_min_time=0.2 \
  --benchmark_out="$results/reader_timings.json" --benchmark_out_format=json \
  >"$results/reader_timings.txt" 2>&1 || { cat "$results/reader_timings.txt" >&2; exit 1; }
# Octave prints a notice of its own at exit; only the figures are kept.
octave-cli --no-gui --norc -q benchmarks/octave_reader.m "$rounds" "$results/reader_texts.txt" \
  2>/dev/null >"$results/octave_reader.txt"
python3 benchmarks/reader_report.py "$results" | tee "$results/reader_report.txt"
