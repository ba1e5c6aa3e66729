#!/usr/bin/env bash
# Builds WrenDesk and starts it with a simulated band attached.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build.sh build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWD_BUILD_TESTS=OFF -DWD_BUILD_BENCH=OFF

# The program keeps its configuration and data in its working folder.
work="$root/build/run/work"
mkdir -p "$work"
export WRENDESK_DEVICE_DIR="$work/devices"

sim_pid=""
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT INT TERM

if [ -x build/run/sim/wr2sim ]; then
  build/run/sim/wr2sim --hours 8 &
  sim_pid=$!
  echo "run: simulated band \"WR2 Simulator\" started (pid $sim_pid)"
fi

cd "$work"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: no display found; starting WrenDesk under a virtual display (Xvfb)."
  echo "run: WrenDesk is running invisibly; stop it with Ctrl+C."
  xvfb-run -a -s "-screen 0 1280x900x24" "$root/build/run/app/wrendesk"
else
  "$root/build/run/app/wrendesk"
fi
