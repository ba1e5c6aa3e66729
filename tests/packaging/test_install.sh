#!/usr/bin/env bash
# What a user installs: `cmake --install` into a scratch root (DESTDIR) and
# the Debian package CPack builds, unpacked with dpkg -x. Checks the files,
# lints the menu entry and the man pages, runs an installed program, and
# checks the udev rule against sample devices.
#   test_install.sh BUILD_DIR UDEV_RULE_CHECK
set -euo pipefail
build=$(cd "$1" && pwd)
rule_check=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

programs=(wrendesk wrendesk-cli wr2sim)
if [ -x "$build/agent/wrendesk-ble-agent" ]; then programs+=(wrendesk-ble-agent); fi
files=(
  usr/share/applications/wrendesk.desktop
  usr/share/icons/hicolor/scalable/apps/wrendesk.svg
  usr/lib/udev/rules.d/70-wrendesk.rules
  usr/share/man/man1/wrendesk.1.gz
  usr/share/man/man1/wrendesk-cli.1.gz
  usr/share/man/man1/wr2sim.1.gz
)

check_root() { # ROOT LABEL
  local root=$1 label=$2 p f
  for p in "${programs[@]}"; do
    [ -x "$root/usr/bin/$p" ] || bad "$label: usr/bin/$p missing or not executable"
  done
  for f in "${files[@]}"; do
    [ -s "$root/$f" ] || bad "$label: $f missing"
  done
  desktop-file-validate "$root/usr/share/applications/wrendesk.desktop" || bad "$label: desktop entry does not validate"
  grep -qx 'Exec=wrendesk' "$root/usr/share/applications/wrendesk.desktop" || bad "$label: entry does not start wrendesk"
  grep -q '<svg' "$root/usr/share/icons/hicolor/scalable/apps/wrendesk.svg" || bad "$label: icon is not SVG"
  # The installed program runs from its installed place (no path into the build).
  local help
  help=$("$root/usr/bin/wrendesk-cli" --help) || true
  grep -q '^Usage: wrendesk-cli' <<<"$help" || bad "$label: installed wrendesk-cli does not run"
  for f in wrendesk wrendesk-cli wr2sim; do
    local page="$root/usr/share/man/man1/$f.1.gz"
    zcat "$page" | grep -q "^\.TH " || bad "$label: $f.1 has no title line"
    if command -v man >/dev/null; then
      local warn
      warn=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
      [ -z "$warn" ] || bad "$label: $f.1: $warn"
    fi
  done
  "$rule_check" "$root/usr/lib/udev/rules.d/70-wrendesk.rules" || bad "$label: udev rule"
}

# 1. cmake --install into a scratch root, as a distribution would.
DESTDIR="$scratch/destdir" cmake --install "$build" --prefix /usr >"$scratch/install.log" || { cat "$scratch/install.log"; exit 1; }
check_root "$scratch/destdir" "install"

# 2. The Debian package, built from the same install rules.
if ! (cd "$scratch" && cpack --config "$build/CPackConfig.cmake" -B "$scratch/pkg" >cpack.log 2>&1); then
  cat "$scratch/cpack.log"; exit 1
fi
deb=$(ls "$scratch"/pkg/wrendesk_*.deb)
dpkg-deb -x "$deb" "$scratch/deb"
check_root "$scratch/deb" "package"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for d in libqt6core6 libqt6widgets6 libqt6serialport6 qt6-qpa-plugins; do
  grep -q "$d" <<<"$depends" || bad "package: Depends lacks $d"
done
# The package holds what the install puts there, no more, no less.
(cd "$scratch/destdir" && find . -type f | sort) >"$scratch/destdir.list"
(cd "$scratch/deb" && find . -type f | sort) >"$scratch/deb.list"
diff -u "$scratch/destdir.list" "$scratch/deb.list" || bad "package and install differ"

[ "$fail" -eq 0 ] && echo "install and package: all checks passed"
exit "$fail"
