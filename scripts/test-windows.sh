#!/usr/bin/env bash
# Runs the Windows program's tests (build-win32, made by build-windows.sh)
# under Wine: a fresh prefix, warmed up once, one wineserver for the run,
# one test at a time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VND_WIN32_BUILD:-$root/build-win32}

# A private network namespace where the system allows one: the tests' ports
# (the default ones among them) then meet no other program of the machine.
if [ -z "${VND_IN_NETNS:-}" ] && [ "$(id -u)" -eq 0 ] && unshare --net true 2>/dev/null; then
  exec env VND_IN_NETNS=1 unshare --net bash "$0" "$@"
fi
[ -n "${VND_IN_NETNS:-}" ] && ip link set lo up

export WINEPREFIX=$build/wine-prefix WINEARCH=win32 WINEDEBUG=-all
# No Mono or Gecko installer dialogs while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX" && mkdir -p "$WINEPREFIX"

cleanup() { wineserver -k >/dev/null 2>&1 || true; }
trap cleanup EXIT
# The first Wine process makes the prefix and starts Wine's helpers; they
# inherit its output, so it runs with output sent away from CTest's pipes.
wineserver -p
wine cmd /c exit >/dev/null 2>&1 </dev/null

cd "$build"
ctest --output-on-failure --timeout 300 -j1
