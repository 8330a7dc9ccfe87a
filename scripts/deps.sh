#!/usr/bin/env bash
# Installs the Debian packages that mervaxo's build and tests need, when any
# is missing. Usage: scripts/deps.sh [build|octave|test]
set -euo pipefail

# The module, the bench and the package; the tests need GoogleTest and the rest.
build_pkgs=(cmake ninja-build g++ nlohmann-json3-dev libcli11-dev libdragonbox-dev help2man)
octave_pkgs=(octave liboctave-dev)
test_pkgs=(libgtest-dev libgmock-dev valgrind clang libclang-rt-14-dev gcovr octave liboctave-dev
           python3-jsonschema chromium python3-pil)

want=("${build_pkgs[@]}")
case "${1:-build}" in
  octave) want+=("${octave_pkgs[@]}") ;;
  test) want+=("${test_pkgs[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo=sudo
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
