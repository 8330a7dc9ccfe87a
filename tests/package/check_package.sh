#!/usr/bin/env bash
# The package as a user gets it: `cmake --install` into a prefix, the .tar.gz
# unpacked into another, the .deb unpacked into a third; in each, the
# installed bench plays the installed examples with the installed module and
# catalogue, and the installed Octave files (when built) play them in Octave.
# Usage: check_package.sh BUILD_DIR [OCTAVE_CLI]
set -euo pipefail
build=$(cd "$1" && pwd)
octave=${2:-}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
# Nothing of the build or source tree may be found from the prefix.
cd "$scratch"

fail() { echo "FAILED: $*" >&2; exit 1; }

# check PREFIX: the installed files work from there.
check() {
  local prefix=$1 out status
  local bench="$prefix/bin/mervaxo-host" examples="$prefix/share/mervaxo/examples"
  [ -x "$bench" ] || fail "$prefix: no bin/mervaxo-host"
  out=$("$bench" --version) || fail "$prefix: --version"
  [[ "$out" =~ ^mervaxo-host\ [0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "$prefix: --version printed '$out'"

  out=$("$bench" run "$examples/pass.json") || fail "$prefix: pass.json ended with $?: $out"
  [[ "$out" == *"(module "*"lib"*"/mervaxo/mervaxo.mexa64)"* ]] || fail "$prefix: not the installed module: $out"
  [[ "$out" == *"result: no call left an error"* ]] || fail "$prefix: pass.json: $out"
  status=0
  out=$("$bench" run "$examples/channel_out_of_range.json") || status=$?
  [ "$status" -eq 1 ] || fail "$prefix: channel_out_of_range.json ended with $status"
  out=$("$bench" boards) || fail "$prefix: boards"
  [[ "$out" == *"lab_board/pci"*"6 boards in "*"share/mervaxo/boards.json"* ]] || fail "$prefix: boards: $out"
  ls "$prefix"/share/man/man1/mervaxo-host.1* >/dev/null 2>&1 || fail "$prefix: no manual page"
  [ -f "$prefix/share/bash-completion/completions/mervaxo-host" ] || fail "$prefix: no bash completion"
  status=0
  "$bench" run "$examples" >/dev/null || status=$?
  [ "$status" -eq 1 ] || fail "$prefix: the examples folder ended with $status"

  if [ -n "$octave" ]; then
    local files
    files=$(find "$prefix" -path '*/mervaxo/octave' -type d)
    [ -n "$files" ] || fail "$prefix: no Octave files"
    out=$("$octave" --no-gui --norc -q --eval "addpath ('$files'); t = mervaxo_host ('$examples/channel_out_of_range.json'); printf ('%d %d\n', t.result.status, t.result.first_error.call); s = mervaxo ([], [], [], 0, 0.01, 'lab_board/pci', 768, [], [1 2 3], 0, [], []); printf ('%d\n', s(8)); help lumbrec" 2>/dev/null) \
      || fail "$prefix: Octave: $out"
    [[ "$out" == "1 117"$'\n'"8"$'\n'*"lumbrec (\"GetIOCaps\", BOARD)"* ]] || fail "$prefix: Octave printed: $out"
  fi
  echo "ok: $prefix"
}

cmake --install "$build" --prefix "$scratch/installed" >/dev/null
check "$scratch/installed"

cpack --config "$build/CPackConfig.cmake" -B "$scratch/packages" >/dev/null
tgz=("$scratch"/packages/*.tar.gz)
deb=("$scratch"/packages/*.deb)
[ -f "${tgz[0]}" ] || fail "cpack made no .tar.gz"
[ -f "${deb[0]}" ] || fail "cpack made no .deb"

mkdir "$scratch/tgz"
tar -xzf "${tgz[0]}" -C "$scratch/tgz"
top=("$scratch"/tgz/*)
check "${top[0]}"

dpkg-deb -x "${deb[0]}" "$scratch/deb"
check "$scratch/deb/usr"
control=$(dpkg-deb -f "${deb[0]}" Package Version Depends)
[[ "$control" == *"Package: mervaxo"* && "$control" == *"Depends: "*"libc6"* ]] \
  || fail "the .deb's control: $control"
echo "ok: $(basename "${tgz[0]}") $(basename "${deb[0]}")"
