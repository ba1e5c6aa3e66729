#!/usr/bin/env bash
# Installs every Debian package that building, testing and running WrenDesk
# needs. Safe to run again: packages already present are left as they are.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6opengl6-dev
  qtkeychain-qt6-dev libminizip-dev zlib1g-dev libudev-dev libssl-dev
  qt6-connectivity-dev qt6-charts-dev
  qt6-tools-dev qt6-l10n-tools qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11vnc x11-utils scrot fonts-noto-cjk tzdata
  desktop-file-utils dpkg-dev man-db lintian appstream bash-completion zsh file qt6-svg-dev
  dbus dbus-x11 gnome-keyring libsecret-tools
  libqt6sql6-sqlite libqt6sql6-psql sqlite3 libsqlite3-dev postgresql
  poppler-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "setup: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
