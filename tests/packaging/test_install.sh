#!/usr/bin/env bash
# What a user installs: `cmake --install` into a scratch root (DESTDIR) and
# the Debian package CPack builds, unpacked with dpkg -x. Checks the files,
# lints the menu entry and the man pages, runs an installed program, and
# checks the udev rule against sample devices; Debian's package checker
# (lintian) and AppStream's validator pass the package.
#   test_install.sh BUILD_DIR UDEV_RULE_CHECK SOURCE_DIR VERSION APPSTREAM_ID
set -euo pipefail
build=$(cd "$1" && pwd)
rule_check=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
source_dir=$(cd "$3" && pwd)
version=$4
appstream_id=$5
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail=0
bad() { echo "FAIL: $*"; fail=1; }

programs=(wrendesk wrendesk-cli wr2sim)
if [ -x "$build/agent/wrendesk-ble-agent" ]; then programs+=(wrendesk-ble-agent); fi
icon_sizes=(16 22 24 32 48 64 128 256)
files=(
  usr/share/applications/wrendesk.desktop
  usr/share/icons/hicolor/scalable/apps/wrendesk.svg
  usr/lib/udev/rules.d/70-wrendesk.rules
  usr/share/metainfo/$appstream_id.metainfo.xml
  usr/share/bash-completion/completions/wrendesk-cli
  usr/share/zsh/vendor-completions/_wrendesk-cli
  usr/share/doc/wrendesk/copyright
  usr/share/doc/wrendesk/changelog.Debian.gz
  usr/share/lintian/overrides/wrendesk
)
for p in "${programs[@]}"; do files+=("usr/share/man/man1/$p.1.gz"); done
for s in "${icon_sizes[@]}"; do files+=("usr/share/icons/hicolor/${s}x${s}/apps/wrendesk.png"); done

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
  # Every program names the build's one version.
  for p in "${programs[@]}"; do
    local said
    said=$("$root/usr/bin/$p" --version 2>&1) || bad "$label: $p --version failed"
    [ "$said" = "$p $version" ] || bad "$label: $p --version says '$said', not '$p $version'"
  done
  for s in "${icon_sizes[@]}"; do
    file "$root/usr/share/icons/hicolor/${s}x${s}/apps/wrendesk.png" | grep -q "PNG image data, $s x $s," ||
      bad "$label: the ${s}x${s} icon is not a $s-pixel PNG"
  done
  for f in "${programs[@]}"; do
    local page="$root/usr/share/man/man1/$f.1.gz"
    zcat "$page" | grep -q "^\.TH " || bad "$label: $f.1 has no title line"
    if command -v man >/dev/null; then
      local warn
      warn=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null || true)
      [ -z "$warn" ] || bad "$label: $f.1: $warn"
    fi
  done
  "$rule_check" "$root/usr/lib/udev/rules.d/70-wrendesk.rules" || bad "$label: udev rule"
  # bash-completion loads the completion from where the package puts it.
  if [ -r /usr/share/bash-completion/bash_completion ]; then
    HOME="$scratch" XDG_DATA_DIRS="$root/usr/share" bash --norc --noprofile -c \
      'source /usr/share/bash-completion/bash_completion && __load_completion wrendesk-cli && complete -p wrendesk-cli' \
      | grep -q -- '-F _wrendesk_cli wrendesk-cli' || bad "$label: bash-completion does not load wrendesk-cli's completion"
  fi
  # zsh's completion system (which reads Debian's vendor-completions folder)
  # takes it for wrendesk-cli.
  if command -v zsh >/dev/null; then
    [ "$(HOME="$scratch" zsh -f -c 'fpath=("$1" $fpath); autoload -U compinit; compinit -u -D; print -r -- ${_comps[wrendesk-cli]}' \
         _ "$root/usr/share/zsh/vendor-completions")" = _wrendesk-cli ] || bad "$label: zsh does not take _wrendesk-cli"
  fi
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
# Debian's package checker: no error, no warning (any override carries its reason).
# (Its own remarks, such as running as root, go to standard error.)
lintian_out=$(lintian --no-cfg --display-level '>=warning' --fail-on error,warning "$deb" 2>"$scratch/lintian.err") ||
  bad "lintian failed: $lintian_out $(cat "$scratch/lintian.err")"
[ -z "$lintian_out" ] || bad "lintian reports: $lintian_out"
echo "lintian, every level and the overrides:"
lintian --no-cfg --display-level '>=pedantic' --show-overrides "$deb" 2>/dev/null | sed 's/^/  /' || true
# AppStream: the metainfo file with the package's menu entry and icons.
appstream_out=$(LANGUAGE= LC_ALL=C.UTF-8 appstreamcli validate-tree --no-net --no-color "$scratch/deb" 2>&1) || bad "appstreamcli: $appstream_out"
echo "appstreamcli: $appstream_out"
appstream_out=$(LANGUAGE= LC_ALL=C.UTF-8 appstreamcli validate --no-net --no-color "$scratch/deb/usr/share/metainfo/$appstream_id.metainfo.xml" 2>&1) ||
  bad "appstreamcli validate: $appstream_out"
# The screenshots are docs/ of the source tree, published under the homepage.
shots=$(grep -o '<image>[^<]*</image>' "$scratch/deb/usr/share/metainfo/$appstream_id.metainfo.xml" | sed 's|<image>[a-z]*://[^/]*/||; s|</image>||')
[ -n "$shots" ] || bad "metainfo has no screenshots"
for shot in $shots; do
  file "$source_dir/$shot" | grep -q "PNG image data" || bad "metainfo screenshot $shot is not a PNG in the source tree"
done

# The package holds what the install puts there, no more, no less.
(cd "$scratch/destdir" && find . -type f | sort) >"$scratch/destdir.list"
(cd "$scratch/deb" && find . -type f | sort) >"$scratch/deb.list"
diff -u "$scratch/destdir.list" "$scratch/deb.list" || bad "package and install differ"

[ "$fail" -eq 0 ] && echo "install and package: all checks passed"
exit "$fail"
