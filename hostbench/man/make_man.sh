#!/usr/bin/env bash
# Makes the manual page of mervaxo-host from the program's own help (GNU
# help2man), each command's help its own section, so that the page says
# what --help says. Usage: make_man.sh PROGRAM OUTPUT
set -euo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
output=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# The program named as a user types it, not by the build's path.
ln -s "$program" "$scratch/mervaxo-host"
export PATH="$scratch:$PATH"

# Text as roff shows it: backslashes and lines that start with a dot or a
# quote kept as typed.
roff() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }

{
  cat "$here/mervaxo-host.h2m"
  echo "[COMMANDS]"
  # The commands as the program's help lists them.
  for command in $(mervaxo-host --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 {print $1}'); do
    echo ".SS mervaxo-host $command"
    echo ".nf"
    mervaxo-host "$command" --help | roff
    echo ".fi"
  done
} > "$scratch/include.h2m"
help2man --no-info --no-discard-stderr --section=1 \
  --name="the host bench of the mervaxo Other Output block" \
  --include="$scratch/include.h2m" --output="$output" mervaxo-host
