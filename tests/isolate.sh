#!/bin/sh
# Runs one test program in private namespaces when this run may make them
# (root, with unshare): a mount namespace with its own tmpfs on /dev/shm (the
# named shared-memory blocks), a network namespace with only its own loopback,
# and a pid namespace with its own /proc (the process scan and the
# process-ending stand-in see only the test's processes). Nothing outside can
# be touched, so such tests may run side by side. Without the rights the
# program runs as it is.
#
# Usage: isolate.sh PROGRAM [ARGS...]
if [ -z "$VND_ISOLATED" ] && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null 2>&1 &&
   command -v ip >/dev/null 2>&1 &&
   unshare --mount --net --pid --fork --mount-proc true 2>/dev/null; then
  exec unshare --mount --net --pid --fork --mount-proc --kill-child --propagation private \
    env VND_ISOLATED=1 sh -c '
      mount -t tmpfs -o mode=1777 vndshm /dev/shm || exit 125
      ip link set lo up || exit 125
      exec "$@"' isolate "$@"
fi
exec "$@"
