#!/usr/bin/env bash
# Runs browser_test.py (arguments passed on). When this run has the rights,
# it runs in private namespaces of its own: its own loopback network, its own
# process table and a private /dev/shm, so the server's shared blocks and the
# stand-ins never meet those of another test or of the machine. Without the
# rights it runs as it is, still on loopback only.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

if [ "${VND_WEB_TEST_INSIDE:-}" != 1 ] && [ "$(id -u)" -eq 0 ] &&
   command -v unshare >/dev/null &&
   unshare --mount --net --pid --fork --mount-proc true 2>/dev/null; then
  export VND_WEB_TEST_INSIDE=1
  exec unshare --mount --net --pid --fork --mount-proc --kill-child bash "$0" "$@"
fi

if [ "${VND_WEB_TEST_INSIDE:-}" = 1 ]; then
  ip link set lo up
  mount -t tmpfs -o mode=1777 tmpfs /dev/shm
fi
exec python3 "$here/browser_test.py" "$@"
