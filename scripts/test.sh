#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite: once as a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the fuzz targets for a bounded time (scripts/fuzz.sh).
# Where the run may make private namespaces (root with unshare), every test
# runs in namespaces of its own and tests run side by side; otherwise they
# share the machine's shared-memory blocks and run one at a time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# The browser test needs Debian's chromium, python3 and ip (iproute2).
bash "$root/scripts/install-deps.sh" chromium python3 iproute2

jobs=1
if [ "$(id -u)" = 0 ] && unshare --mount --net --pid --fork --mount-proc true 2>/dev/null; then
  jobs=$(nproc)
fi

run_suite() {
  local dir=$1; shift
  echo "== building $dir"
  bash "$root/scripts/build.sh" "$dir" "$@"
  echo "== testing $dir ($jobs at a time)"
  (cd "$dir" && ctest --output-on-failure --timeout 600 -j"$jobs")
}

run_suite "$root/build"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite "$root/build-sanitize" -DVND_SANITIZE=ON

echo "== fuzzing (bounded)"
bash "$root/scripts/fuzz.sh"

# The Windows program: cross-built, then its tests under Wine through CTest,
# in a fresh Wine prefix of its own with one wineserver kept running for the
# whole run. Sockets and window messages live in that wineserver, so the
# tests run one at a time.
echo "== building the Windows program"
bash "$root/scripts/build-windows.sh"
echo "== testing the Windows program under Wine"
bash "$root/scripts/test-windows.sh"
