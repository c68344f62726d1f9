#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: once as a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then runs the fuzz targets for a bounded time (scripts/fuzz.sh).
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

echo "== fuzzing (bounded)"
bash "$root/scripts/fuzz.sh"
