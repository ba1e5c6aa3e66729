#!/usr/bin/env bash
# wrendesk-cli against a minimal Python host on one simulated band.
#
# Starts wr2sim with a 24-hour shift (about 19 MB of stored data), then in the
# same run and on the same band times, ROUNDS times each:
#   - wrendesk-cli info                     (aim: under 100 ms wall)
#   - wrendesk-cli download --dir <tmp>     (writes the four CSV files)
#   - bench/minimal_host.py                 (same requests, writes nothing)
# and prints the medians and the download ratio (aim: at or below 1.0).
# Wall times include process start-up. Run by hand; not part of the tests.
#
# usage: bench/cli_vs_python.sh [BUILD_DIR] [ROUNDS]   (defaults: build/dev, 5)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build/dev}" && pwd)
rounds=${2:-5}
cli=$build/cli/wrendesk-cli
sim=$build/sim/wr2sim
for f in "$cli" "$sim"; do
  [ -x "$f" ] || { echo "missing $f (build first)" >&2; exit 2; }
done

work=$(mktemp -d)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -m 700 "$work/devices" "$work/run" "$work/out"
export WRENDESK_DEVICE_DIR=$work/devices
"$sim" --hours 24 --device-dir "$work/devices" >"$work/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  compgen -G "$work/devices/*.device" >/dev/null && break
  sleep 0.1
done
compgen -G "$work/devices/*.device" >/dev/null || { echo "wr2sim did not come up" >&2; cat "$work/sim.log" >&2; exit 1; }

now_ms() { echo $(( $(date +%s%N) / 1000000 )); }
# Runs a command in the scratch folder and prints its wall time in ms.
timed() {
  local t0 t1
  t0=$(now_ms)
  (cd "$work/run" && "$@" >"$work/last.out" 2>&1) || { echo "failed: $*" >&2; cat "$work/last.out" >&2; exit 1; }
  t1=$(now_ms)
  echo $((t1 - t0))
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

info=() download=() python=()
for r in $(seq "$rounds"); do
  info+=("$(timed "$cli" info)")
  rm -rf "$work/out"/*
  download+=("$(timed "$cli" --quiet download --dir "$work/out")")
  python+=("$(timed python3 "$here/minimal_host.py" "$work/devices")")
  echo "round $r: info ${info[-1]} ms, download ${download[-1]} ms, python host ${python[-1]} ms"
done

mi=$(median "${info[@]}") md=$(median "${download[@]}") mp=$(median "${python[@]}")
echo "stored data: $(tail -n1 "$work/last.out" | cut -d' ' -f2) bytes; CSV files: $(ls "$work/out" | tr '\n' ' ')"
echo "median info:          $mi ms (aim < 100)"
echo "median download:      $md ms"
echo "median python host:   $mp ms"
awk -v d="$md" -v p="$mp" 'BEGIN { printf "download / python:    %.2f (aim <= 1.0)\n", d / p }'
