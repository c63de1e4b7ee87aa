#!/usr/bin/env bash
# Installs the Debian packages tolvek needs, only when something is missing.
set -euo pipefail
PKGS=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qcoro-qt6-dev
  libssl-dev libbenchmark-dev
  xvfb xauth fonts-dejavu-core binutils
  inetutils-telnetd socat ca-certificates
  rsyslog dbus-daemon
  xdg-utils xdotool openbox
  lintian desktop-file-utils appstream
  clang-format
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
