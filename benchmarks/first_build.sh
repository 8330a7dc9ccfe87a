#!/usr/bin/env bash
# The first scripts/run.sh of a fresh clone, against its floors, in turns:
#  - first run: scripts/run.sh in a fresh copy of the committed tree (no build
#    folder): configure, build the program and the module, play
#    examples/pass.json;
#  - floor: the same configure and the module alone (the MEX file and the
#    embedded host it runs on), the least that any first run builds;
#  - one translation unit that includes nothing, nlohmann-json or CLI11,
#    compiled as the default build compiles the bench's files: the least any
#    file of the bench that uses them costs.
#  - with a REVISION, the first scripts/run.sh of a fresh copy of that
#    revision too, in the same turns.
# Prints the smallest, median and largest of each, and of the ratios, turn by
# turn, of the first run to the floor and to the revision's, in wall-clock
# time and, for the first runs, in processor time (every process's user and
# system time: nearly all of it the compilers'). Wall-clock times on a shared
# machine move with its load: the processors and the load are printed beside
# them.
# Usage: benchmarks/first_build.sh [RUNS [REVISION]]   (default 3 runs)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
revision=${2:-}
case "$runs" in '' | *[!0-9]* | 0) echo "usage: $0 [RUNS [REVISION]]" >&2; exit 2 ;; esac
commit=""
if [ -n "$revision" ] &&
   ! commit=$(git rev-parse -q --verify --end-of-options "$revision^{commit}"); then
  echo "$0: no such revision: $revision" >&2
  exit 2
fi

scripts/deps.sh build
tree=$(mktemp -d)
other=$(mktemp -d)
trap 'rm -rf "$tree" "$other"' EXIT
git archive HEAD | tar -x -C "$tree"
[ -z "$commit" ] || git archive "$commit" | tar -x -C "$other"

# Seconds taken by a command, its output thrown away.
seconds() {
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
  awk -v a="$t0" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f\n", b - a }'
}
# The same, and the processor seconds (user and system) of every process it
# ran, the compilers among them: "WALL CPU".
seconds_cpu() {
  local t0=$EPOCHREALTIME used
  used=$( { "$@" >/dev/null 2>&1 || exit 1; times; } | tail -n 1) ||
    { echo "failed: $*" >&2; exit 1; }
  awk -v a="$t0" -v b="$EPOCHREALTIME" -v used="$used" '
    function secs(t) { sub(/s$/, "", t); split(t, p, "m"); return p[1] * 60 + p[2] }
    BEGIN { split(used, u, " "); printf "%.2f %.1f\n", b - a, secs(u[1]) + secs(u[2]) }'
}
first_run() { rm -rf "$1/build"; "$1/scripts/run.sh"; }
module_alone() {
  rm -rf "$tree/build"
  cmake -S "$tree" -B "$tree/build" -G Ninja && cmake --build "$tree/build" --target mervaxo_mex
}
unit() { printf '%s\n' "$1" | c++ -std=c++20 -fPIC -O2 -g1 -Og -x c++ -c -o /dev/null -; }

first=() floor=() then=() empty=() json=() cli=() first_cpu=() then_cpu=()
load0=$(cut -d' ' -f1 /proc/loadavg)
for ((i = 0; i < runs; i++)); do
  timed=$(seconds_cpu first_run "$tree")
  first+=("${timed% *}") first_cpu+=("${timed#* }")
  if [ -n "$revision" ]; then
    timed=$(seconds_cpu first_run "$other")
    then+=("${timed% *}") then_cpu+=("${timed#* }")
  fi
  floor+=("$(seconds module_alone)")
  empty+=("$(seconds unit '')")
  json+=("$(seconds unit '#include <nlohmann/json.hpp>')")
  cli+=("$(seconds unit '#include <CLI/CLI.hpp>')")
done
load1=$(cut -d' ' -f1 /proc/loadavg)

# min/median/max of the numbers on standard input, then the text $1
min_median_max() { sort -g | awk -v unit="$1" '{ v[NR] = $1 } END {
  m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  printf "%18s%s", sprintf("%.2f/%.2f/%.2f", v[1], m, v[NR]), unit }'; }
# min/median/max of the arguments, in seconds
stats() { printf '%s\n' "$@" | min_median_max " s"; }
# the same of the ratios of two lists, turn by turn: the two runs of a turn
# share the machine's load of the moment
ratios() {
  local -n a=$1 b=$2
  local i
  for i in "${!a[@]}"; do awk -v x="${a[$i]}" -v y="${b[$i]}" 'BEGIN { print x / y }'; done |
    min_median_max ""
}

short=${commit:0:7}
echo "$runs run(s) of each in turn, $(nproc) processors, load $load0 before and $load1 after"
echo "                                    min/median/max"
echo "first scripts/run.sh            $(stats "${first[@]}")"
echo "  its processor time            $(stats "${first_cpu[@]}")"
echo "floor: configure, module alone  $(stats "${floor[@]}")"
echo "first run / floor               $(ratios first floor)"
if [ -n "$revision" ]; then
  echo "first scripts/run.sh of $short $(stats "${then[@]}")"
  echo "  its processor time            $(stats "${then_cpu[@]}")"
  echo "first run / that of $short     $(ratios first then)"
  echo "  processor time / that of it   $(ratios first_cpu then_cpu)"
fi
echo "one translation unit (-Og -g1):"
echo "  empty                         $(stats "${empty[@]}")"
echo "  <nlohmann/json.hpp>           $(stats "${json[@]}")"
echo "  <CLI/CLI.hpp>                 $(stats "${cli[@]}")"
