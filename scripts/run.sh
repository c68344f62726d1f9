#!/usr/bin/env bash
# Installs what is missing, builds, stages the program directory in
# build/stage (the server with UserClient/ and SupportClient/ beside it) and
# runs the server there in the foreground. Arguments go to the server
# (for instance: -p 8080). Ctrl-C ends it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" "$root/build" -DVND_BUILD_TESTS=OFF

stage="$root/build/stage"
conf="$stage/VarnidoAPIServer.conf"
if [ ! -e "$conf" ]; then
  # First run: a settings file with a fresh random secret. Never overwritten.
  secret=$(head -c 24 /dev/urandom | od -An -tx1 | tr -d ' \n')
  printf '[main]\nServerSecureKey=%s\nSessionKeyExpire=7200\nListenToAllPorts=0\n' "$secret" > "$conf"
  chmod 600 "$conf"
  echo "Wrote $conf with a new ServerSecureKey."
fi
echo "Program directory: $stage"
exec "$stage/VarnidoAPIServer" "$@"
