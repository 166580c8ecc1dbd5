#!/usr/bin/env bash
# Installs what building and testing Quillon needs on Debian 12 (run as root).
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config g++ clang ccache
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libmbedtls-dev libgmp-dev unixodbc-dev odbcinst
  qt6-base-dev libgl-dev xvfb fonts-liberation
  coreutils openssl libssl-dev python3
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
