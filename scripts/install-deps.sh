#!/usr/bin/env bash
# Installs what building and testing the server needs, from Debian's packages.
# Quick when everything is there already; safe to run again.
set -euo pipefail

packages=(g++ make cmake pkg-config libevent-dev libjsoncpp-dev libpcre3-dev
          libssl-dev libgtest-dev iproute2 util-linux "$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# Other installs may be running: wait for the lock rather than fail.
$SUDO apt-get -o DPkg::Lock::Timeout=900 update -q
$SUDO apt-get -o DPkg::Lock::Timeout=900 install -y -q --no-install-recommends "${missing[@]}"
