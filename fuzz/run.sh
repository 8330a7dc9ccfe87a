#!/usr/bin/env bash
# Builds the fuzz targets with clang in their own build folder, replays the
# stored regressions and seeds, then fuzzes for a while (60 seconds unless
# told otherwise) on a working copy of the seed corpus. An input that breaks
# a rule stops the run; it is written to the build folder's fuzz-artifacts/
# and belongs in the target's regressions/ once understood.
# Usage: fuzz/run.sh [SECONDS] [more libFuzzer options...]
# The build folder is build-fuzz unless MERVAXO_FUZZ_BUILD names another;
# MERVAXO_FUZZ_TARGET picks the target (mexfunction, the default, or
# readers); MERVAXO_FUZZ_WORKERS runs that many processes, in rounds, each on
# a working corpus of its own and with its own log ($build/fuzz-TARGET-N.log),
# merged into the one working corpus after every round.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
build=${MERVAXO_FUZZ_BUILD:-build-fuzz}
target=${MERVAXO_FUZZ_TARGET:-mexfunction}
workers=${MERVAXO_FUZZ_WORKERS:-1}
# Each target's AddressSanitizer allocator while fuzzing (see below):
# the quarantine of freed memory, and how often free pages go back to the
# system (the default: every 5 seconds). And how libFuzzer picks the input
# it mutates next: the readers' inputs differ in cost by a factor of a
# thousand (an input may build arrays up to its reading budget), and a grown
# corpus holds more of the costly ones, so their energy is scaled by their
# time, the fast ones fuzzed more (up to 30 times); and a feature counts as
# rare while it was seen fewer than 64 times, not 255, which keeps
# libFuzzer's list of rare features, searched for every feature of every
# input, short on a large corpus. Every input stays in the corpus.
schedule=()
case "$target" in
  mexfunction) program=mervaxo_fuzz; seeds=fuzz/corpus; regressions=fuzz/regressions
    allocator=quarantine_size_mb=32 ;;
  readers) program=mervaxo_fuzz_readers; seeds=fuzz/readers/corpus; regressions=fuzz/readers/regressions
    allocator=quarantine_size_mb=8:allocator_release_to_os_interval_ms=500
    schedule=(-entropic_scale_per_exec_time=1 -entropic_feature_frequency_threshold=64) ;;
  *) echo "fuzz/run.sh: unknown target '$target' (mexfunction or readers)" >&2; exit 2 ;;
esac

cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DMERVAXO_FUZZ=ON -DMERVAXO_SANITIZE=OFF -DMERVAXO_TESTS=OFF >/dev/null
cmake --build "$build" -j 6 --target "$program" >/dev/null

# Replay: every check, including AddressSanitizer's fake stacks, which find
# a pointer into a stack frame that has returned.
asan=halt_on_error=1:abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
work="$build/fuzz-corpus-$target"
artifacts="$build/fuzz-artifacts/"
mkdir -p "$work" "$artifacts"

# Runs the fuzz target with the given options, its output in the log named
# first; on a failure shows the end of it (the report) and stops.
fuzz() {
  local log=$1 status=0
  shift
  "$build/$program" "$@" >"$log" 2>&1 || status=$?
  grep -E '^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::|^Done' "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 60 "$log" >&2
    echo "fuzz: an input broke a rule (status $status); it is in $artifacts (log: $log)" >&2
    return "$status"
  fi
}

ASAN_OPTIONS=$asan:detect_stack_use_after_return=1 \
  fuzz "$build/fuzz-$target-replay.log" -runs=0 -artifact_prefix="$artifacts" "$regressions" "$seeds"

# Fuzzing. The module's calls end by a long jump, and AddressSanitizer
# collects its fake stacks at every one: with them a worker spends most of
# its time there, so they are left to the replay (the mexFunction target
# checks itself that no error status points into the stack). A small
# quarantine keeps the resident memory flat: what the allocator keeps of each
# size of block is the most that was ever live or waiting in the quarantine
# at once, so the quarantine's 32 MB can come back in every size that inputs
# use. The readers' inputs allocate blocks of every size (an expression's
# arrays), and with 32 MB a readers worker grew by 50 MB in its two minutes,
# more on a larger corpus; its quarantine is 8 MB (an input frees 14 KB on
# average: a block freed is still held through the frees of some 600 later
# inputs), and free pages go back every half second. The host's audit checks every
# array and block of every input; libFuzzer's own leak check per input would
# stop to scan the heap whenever the host's bookkeeping grows, so it is off
# (LeakSanitizer still checks at exit). Inputs may take the whole 4096 bytes
# from the start. An input that takes more than 30 seconds is a fault of its
# own (work without bound) and stops the run like any other. Each allocation
# and release keeps the 10 innermost frames of its stack, not 30: unwinding
# them is much of an allocation's cost, and AddressSanitizer's store of
# distinct stacks, which never shrinks, grows more slowly (a report still
# shows the whole stack of the fault; the replay of an input keeps 30).
export ASAN_OPTIONS=$asan:detect_stack_use_after_return=0:$allocator:malloc_context_size=10
options=(-max_total_time="$seconds" -timeout=30 -max_len=4096 -len_control=0 -detect_leaks=0
         "${schedule[@]}" -print_final_stats=1 -artifact_prefix="$artifacts" "$@" "$work" "$seeds")
if [ "$workers" -le 1 ]; then
  fuzz "$build/fuzz-$target.log" "${options[@]}"
  exit 0
fi
# Several workers, in rounds of at most two minutes. In a round each worker
# fuzzes on a working folder of its own ($work-N), seeded from the shared
# one and the seeds, and not reloaded while it runs; at the end of the round
# their folders are merged into the shared one (-merge=1: only inputs that
# bring features it lacks), and the next round's workers start from it.
# Workers on one shared folder list and stat every file in it each second,
# and that folder keeps far more than any corpus (a worker removes only the
# files it wrote: 38,800 after five minutes of three readers workers, the
# listing 13% of a worker's time and growing); and a process that fuzzes on
# keeps growing even on a folder of its own (by 5 to 38 MB over the second
# half of an eight-minute run). A worker that lives
# two minutes carries none of that from one round to the next: it runs as
# fast as a worker in its first minutes, however long the run. Each worker's log is $build/fuzz-TARGET-N.log, its
# last round's; every round's figures are in $build/fuzz-TARGET-rounds.log.
lifetime=120
rounds="$build/fuzz-$target-rounds.log"
: >"$rounds"
left=$seconds
round=0
start=$SECONDS
while [ "$left" -gt 0 ]; do
  round=$((round + 1))
  span=$((left < lifetime ? left : lifetime))
  left=$((left - span))
  pids=()
  for n in $(seq 1 "$workers"); do
    rm -rf "$work-$n"
    mkdir -p "$work-$n"
    fuzz "$build/fuzz-$target-$n.log" -reload=0 "${options[@]:0:${#options[@]}-2}" \
      -max_total_time="$span" "$work-$n" "$work" "$seeds" > "$build/fuzz-$target-$n.summary" &
    pids+=("$!")
  done
  status=0
  for pid in "${pids[@]}"; do wait "$pid" || status=$?; done
  if [ "$status" -ne 0 ]; then
    for n in $(seq 1 "$workers"); do echo "worker $n:"; cat "$build/fuzz-$target-$n.summary"; done
    exit "$status"
  fi
  for n in $(seq 1 "$workers"); do
    awk -v r="$round" -v n="$n" '/^stat::number_of_executed_units/ { e = $2 }
      /^stat::peak_rss_mb/ { m = $2 } /^Done [0-9]+ runs in/ { t = $5 }
      /[[:space:]]INITED / { for (i = 1; i < NF; i++) { if ($i == "corp:") c = $(i + 1); if ($i == "rss:") l = $(i + 1) } }
      END { sub("/.*", "", c); sub("Mb", "", l); print r, n, e, t, m, c, l }' "$build/fuzz-$target-$n.log" >>"$rounds"
  done
  "$build/$program" -merge=1 -max_len=4096 -detect_leaks=0 "$work" $(seq -f "$work-%g" 1 "$workers") \
    >"$build/fuzz-$target-merge.log" 2>&1 || {
    tail -n 60 "$build/fuzz-$target-merge.log" >&2
    echo "fuzz: merging the workers' folders failed (log: $build/fuzz-$target-merge.log)" >&2
    exit 2
  }
  for n in $(seq 1 "$workers"); do rm -rf "$work-$n"; done
done
for n in $(seq 1 "$workers"); do echo "worker $n, last round:"; cat "$build/fuzz-$target-$n.summary"; done
# round, worker, executions, seconds, peak resident MB, inputs in the corpus
# and resident MB once it was loaded; the rate is over the whole time taken,
# merges and each round's start included.
awk -v w="$workers" -v s="$((SECONDS - start))" '{ e += $3; if ($5 > m) m = $5; if ($5 > p[$1]) p[$1] = $5; r = $1 }
  END { printf "%d executions in %d rounds over %d s: %d per second per worker; the largest worker of each round:", e, r, s, e / s / w;
        for (i = 1; i <= r; i++) printf " %d", p[i]; print " MB" }' "$rounds"
exit 0
