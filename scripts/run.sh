#!/usr/bin/env bash
# Builds mervaxo and plays a shipped scenario on the host bench.
# Usage: scripts/run.sh [SCENARIO.json] [mervaxo-host options...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target mervaxo-host mervaxo_mex >/dev/null
scenario=${1:-examples/pass.json}
shift || true
exec build/mervaxo-host run "$scenario" "$@"
