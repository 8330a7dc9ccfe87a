#!/usr/bin/env bash
# The manual page that the build makes: man renders it without a warning,
# and it holds every command and every option the program's help lists.
# Usage: check_manual.sh PROGRAM PAGE
set -euo pipefail
program=$1 page=$2
fail() { echo "FAILED: $*" >&2; exit 1; }
[ -s "$page" ] || fail "no manual page at $page"
warnings=$(MANWIDTH=100 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man failed: $warnings"
[ -z "$warnings" ] || fail "man warns: $warnings"
text=$(MANWIDTH=100 man -l "$page" 2>/dev/null)
commands=$("$program" --help | sed -n '/^Subcommands:/,$p' | awk 'NR > 1 {print $1}')
[ -n "$commands" ] || fail "the program's help lists no commands"
for command in $commands; do
  grep -q "^   mervaxo-host $command\$" <<<"$text" || fail "no section for $command"
  for option in $("$program" "$command" --help | awk '$1 ~ /^-/ {print $1}' | tr ',' '\n' | grep '^--'); do
    grep -qe "$option" <<<"$text" || fail "$command: $option is not in the page"
  done
done
for part in "EXIT STATUS" "FILES" "SEE ALSO"; do
  grep -q "^$part" <<<"$text" || fail "no $part section"
done
echo "the page holds $(wc -w <<<"$commands") commands and all their options"
