#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: once as a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer.
# Tests share machine-wide shared-memory blocks, so they run one at a time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"

run_suite() {
  local dir=$1; shift
  echo "== building $dir"
  bash "$root/scripts/build.sh" "$dir" "$@"
  echo "== testing $dir"
  (cd "$dir" && ctest --output-on-failure --timeout 600)
}

run_suite "$root/build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build-sanitize" -DVND_SANITIZE=ON

# The Windows program: cross-built, then its tests under Wine through CTest,
# in a fresh Wine prefix of its own with one wineserver kept running for the
# whole run. Sockets and window messages live in that wineserver, so the
# tests run one at a time.
echo "== building the Windows program"
bash "$root/scripts/build-windows.sh"
echo "== testing the Windows program under Wine"
bash "$root/scripts/test-windows.sh"
