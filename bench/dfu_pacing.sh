#!/usr/bin/env bash
# The firmware update's pace, side by side in one run: the 200 KB fixture
# package against wr2sim's bootloader with wrendesk-cli dfu
#   - over USB with the default (each request after the bootloader's previous response)
#   - over USB with --no-pacing (no pause anywhere: the bare transfer)
#   - over USB with --fixed-pacing (one request per 100 ms tick)
#   - over the agent with the default (image writes paced by receipt notifications)
# ROUNDS times each for the fast runs, once for the fixed pacing; prints the
# medians and the ratio of the USB default to the bare transfer (aim: at or
# below 1.2). Wall times include process start-up, the connection and the
# switch into the bootloader. Run by hand; not part of the tests.
#
# usage: bench/dfu_pacing.sh [BUILD_DIR] [ROUNDS]   (defaults: build/dev, 3)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/dev}" && pwd)
rounds=${2:-3}
cli=$build/cli/wrendesk-cli
sim=$build/sim/wr2sim
zip_src=$here/../../shared/fixtures/dfu/wr2_app_200k.zip
for f in "$cli" "$sim" "$zip_src"; do
  [ -e "$f" ] || { echo "missing $f (build first)" >&2; exit 2; }
done

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/devices" "$work/run"
cp "$zip_src" "$work/run/app.zip"
export WRENDESK_DEVICE_DIR=$work/devices
"$sim" --hours 0 --device-dir "$work/devices" >"$work/sim.log" 2>&1 &
sim_pid=$!

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
band_ready() {
  # The band is back (its device file, not the bootloader's) and settled.
  for _ in $(seq 300); do
    grep -qsi "pid=521a" "$work"/devices/*.device && { sleep 0.5; return 0; }
    sleep 0.1
  done
  echo "the band did not come back" >&2; cat "$work/sim.log" >&2; exit 1
}
timed() {
  local t0 t1
  t0=$(now_ms)
  (cd "$work/run" && "$@" >/dev/null 2>"$work/err.txt") || { echo "failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
  t1=$(now_ms)
  echo $(( t1 - t0 ))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

usb=() bare=() agent=()
for _ in $(seq "$rounds"); do
  band_ready; usb+=("$(timed "$cli" --quiet dfu app.zip)")
  band_ready; bare+=("$(timed "$cli" --quiet dfu app.zip --no-pacing)")
done
band_ready; fixed=$(timed "$cli" --quiet dfu app.zip --fixed-pacing)

# The agent: a wr2sim of its own, started by the tool as its BLE agent.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[SystemInfo]\nBleServerPort=%s\nBleAgentApp=%s --agent --port %s --hours 0\n' "$port" "$sim" "$port" \
  >"$work/run/WrenDesk.ini"
for _ in $(seq "$rounds"); do
  agent+=("$(timed "$cli" --quiet --interface agent dfu app.zip)")
done

mu=$(median "${usb[@]}") mb=$(median "${bare[@]}") ma=$(median "${agent[@]}")
echo "USB, default (bootloader's pace): ${usb[*]} ms, median $mu ms"
echo "USB, --no-pacing (bare transfer): ${bare[*]} ms, median $mb ms"
echo "USB, --fixed-pacing:              $fixed ms"
echo "agent, default (receipt notif.):  ${agent[*]} ms, median $ma ms"
awk -v u="$mu" -v b="$mb" 'BEGIN { printf "USB default / bare transfer: %.2f (aim <= 1.2)\n", u / b }'
