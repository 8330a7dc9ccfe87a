#!/usr/bin/env bash
# Builds mervaxo and passes every test: the unit and bench suites, the same
# under AddressSanitizer/UndefinedBehaviorSanitizer, short fuzzing runs of
# mexFunction and of the bench's readers, the GNU Octave tests (the prompt
# attack among them) and every shipped scenario under valgrind's memcheck.
# Installs the Debian packages it needs when missing. Builds and tests run
# CMAKE_BUILD_PARALLEL_LEVEL jobs when it is set, else one per processor.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}

echo "== sanitizer build (ASan + UBSan + LSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DMERVAXO_TESTS=ON -DMERVAXO_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
# Every report is an error: the first one ends the test that made it. The
# Octave tests run a host that is not built with the sanitizers, and
# valgrind cannot run this build; the main build runs both.
ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1 \
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE 'octave|memcheck|readme'

echo "== fuzzing mexFunction (libFuzzer, 60 s)"
fuzz/run.sh 60
echo "== fuzzing the bench's readers (libFuzzer, 30 s)"
MERVAXO_FUZZ_TARGET=readers fuzz/run.sh 30

echo "== main build"
cmake -S . -B build -G Ninja -DMERVAXO_TESTS=ON -DMERVAXO_SANITIZE=OFF -DMERVAXO_COVERAGE=OFF >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build -j "$jobs" --output-on-failure
