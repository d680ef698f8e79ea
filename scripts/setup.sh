#!/usr/bin/env bash
# Installs everything the build, the tests and the simulated board need, on
# Debian 12, as root. Safe to run again: apt-get skips what is there.
set -euo pipefail

host_packages=(
  build-essential cmake pkg-config
  libjansson-dev libcurl4-openssl-dev libcgicc-dev
  googletest libgtest-dev libbenchmark-dev
  python3 python3-pymodbus python3-serial libmodbus-dev
  lighttpd openssl ca-certificates curl
  g++-arm-linux-gnueabihf qemu-user
)
# The board's libraries, for the cross build (multiarch). The cross g++
# brings the board's C library headers and start files, so libc6-dev:armhf is
# not needed; the board's loader and shared libraries (libc6:armhf and the
# rest) let qemu-arm run the built programs, which the build calls by name, so
# no binfmt registration (qemu-user-binfmt) is needed either. GoogleTest is
# built for the board from the googletest sources.
board_packages=(libc6:armhf libstdc++6:armhf libjansson-dev:armhf libcurl4-openssl-dev:armhf libcgicc3:armhf)

missing=()
for p in "${host_packages[@]}" "${board_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  dpkg --print-foreign-architectures | grep -qx armhf || dpkg --add-architecture armhf
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
