#!/usr/bin/env bash
# The bash completion of mervaxo-host, as bash calls it for a word being
# typed: commands, each command's options, files where a file is taken.
# Usage: check_completion.sh PROGRAM COMPLETION EXAMPLES_DIR
set -uo pipefail
program=$1 completion=$2 examples=$3
# The program as a user's PATH finds it.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
ln -s "$(cd "$(dirname "$program")" && pwd)/$(basename "$program")" "$scratch/mervaxo-host"
PATH="$scratch:$PATH"
# shellcheck source=/dev/null
source "$completion"
complete -p mervaxo-host >/dev/null || { echo "FAILED: no completion for mervaxo-host" >&2; exit 1; }
failures=0
# expect "WORD ..." EXPECTED: the completions of the last word.
expect() {
  local expected=$1; shift
  COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMPREPLY=()
  _mervaxo_host
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$expected" ]; then
    echo "FAILED: $*: completed as [$got], expected [$expected]" >&2
    failures=$((failures + 1))
  fi
}
cd "$examples/.."
expect "run quick eval boards --help --version" mervaxo-host ""
expect "run" mervaxo-host r
expect "boards" mervaxo-host bo
expect "--json --junit" mervaxo-host run --j
expect "--help --boards --json" mervaxo-host boards --
expect "--channel-map-csv" mervaxo-host quick --chan
expect "examples/test_rig.json examples/tuning.json" mervaxo-host run examples/t
expect "examples/boards.json" mervaxo-host run --boards examples/boards
expect "" mervaxo-host quick --set ""
expect "" mervaxo-host quick Chan
[ "$failures" -eq 0 ] && echo "every completion as expected"
exit "$failures"
