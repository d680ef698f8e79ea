#!/usr/bin/env bash
# Installs everything the build, the tests and the simulated board need, on
# Debian 12, as root. Safe to run again: when everything is there it changes
# nothing. What it changes on the host (listed in the README too):
# - dpkg learns the armhf architecture (multiarch), for the board's libraries;
# - the packages below are installed with what they depend on, without
#   recommended packages; a library installed for both architectures must
#   have the same version in both, so an armhf one may upgrade the host's;
# - no service is started, stopped or restarted while it installs, and the
#   services of the packages it brings in (lighttpd's) stay disabled at boot:
#   the tests start their own instances on loopback ports.
set -euo pipefail

host_packages=(
  build-essential cmake pkg-config
  # uriparser decodes the CGI programs' form fields.
  libjansson-dev libcurl4-openssl-dev liburiparser-dev
  googletest libgtest-dev libbenchmark-dev
  # The simulated RS-485 bus: pymodbus's serial server needs pyserial and its
  # asyncio extension, which Debian only recommends.
  python3 python3-pymodbus python3-serial python3-serial-asyncio
  # lighttpd runs the CGI programs in their tests and the demonstration run,
  # curl asks it there; openssl makes the remote server stand-in's
  # certificates; ca-certificates is the store that verifies the remote
  # server when no CA bundle of the installation is set.
  lighttpd curl openssl ca-certificates
  g++-arm-linux-gnueabihf qemu-user
)
# The board's libraries, for the cross build (multiarch). The cross g++
# brings the board's C library headers and start files, so libc6-dev:armhf is
# not needed; the board's loader and shared libraries (libc6:armhf and the
# rest) let qemu-arm run the built programs, which the build calls by name, so
# no binfmt registration (qemu-user-binfmt) is needed either. GoogleTest is
# built for the board from the googletest sources. uriparser's development
# package cannot be installed for two architectures at once: the board's build
# takes the host's headers and the board's shared library.
board_packages=(libc6:armhf libstdc++6:armhf libjansson-dev:armhf libcurl4-openssl-dev:armhf liburiparser1:armhf)

installed_packages() {
  dpkg-query -W -f='${db:Status-Status} ${binary:Package}\n' | awk '$1 == "installed" { print $2 }' | sort
}

missing=()
for p in "${host_packages[@]}" "${board_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -gt 0 ] || exit 0

if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  echo "setup.sh: adding the armhf architecture to dpkg" >&2
  dpkg --add-architecture armhf
fi

# While packages are installed, Debian's policy hook refuses every start,
# stop or restart of a service that their maintainer scripts ask for. A hook
# the host has is put back afterwards.
policy=/usr/sbin/policy-rc.d
saved=$(mktemp -d)
trap 'rm -f "$policy"; [ ! -e "$saved/policy-rc.d" ] || mv "$saved/policy-rc.d" "$policy"; rmdir "$saved"' EXIT
[ ! -e "$policy" ] || mv "$policy" "$saved/"
printf '#!/bin/sh\n# Written by scripts/setup.sh while it installs: no service starts.\nexit 101\n' >"$policy"
chmod 755 "$policy"

before=$(installed_packages)
echo "setup.sh: installing ${missing[*]}" >&2
apt-get update -qq
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"

# The packages just installed have enabled their services at boot: switch
# them off again. update-rc.d disables an init script and the systemd unit of
# the same name; a unit without an init script goes through systemctl (where
# systemctl is missing, systemd is not there to start any unit).
for package in $(comm -13 <(echo "$before") <(installed_packages)); do
  dpkg-query -L "$package" | while IFS= read -r file; do
    name=${file##*/}
    case "$file" in
      /etc/init.d/*)
        if compgen -G "/etc/rc[2-5].d/S[0-9][0-9]$name" >/dev/null; then
          echo "setup.sh: $package: service $name disabled at boot" >&2
          update-rc.d "$name" disable >/dev/null
        fi ;;
      /lib/systemd/system/*.service | /lib/systemd/system/*.socket | /lib/systemd/system/*.timer | \
        /usr/lib/systemd/system/*.service | /usr/lib/systemd/system/*.socket | /usr/lib/systemd/system/*.timer)
        if [ ! -e "/etc/init.d/${name%.*}" ] && command -v systemctl >/dev/null &&
          [ "$(systemctl is-enabled "$name" 2>/dev/null)" = enabled ]; then
          echo "setup.sh: $package: unit $name disabled at boot" >&2
          systemctl --quiet disable "$name"
        fi ;;
    esac
  done
done
