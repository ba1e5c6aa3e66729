#!/usr/bin/env bash
# tsan.sh [DIR] [RUNS]: builds wrendesk-cli and wr2sim with ThreadSanitizer
# (WD_TSAN) into DIR (default build/tsan) and runs `wrendesk-cli --all` on
# several wr2sim bands RUNS times (default 3): download, download --erase,
# download with one band vanishing, info, params get, clock set; then the
# tests of band sessions on threads of their own (test_band_sessions,
# test_cli_all). Fails on any ThreadSanitizer report and on any unexpected
# exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-build/tsan}
runs=${2:-3}
cd "$root"
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWD_TSAN=ON -DWD_BUILD_BENCH=OFF \
    -DWD_WERROR=ON
fi
tests=(test_band_sessions test_cli_all)
cmake --build "$dir" -j "$(nproc)" --target wrendesk-cli wr2sim "${tests[@]}"
cli=$(cd "$dir" && pwd)/cli/wrendesk-cli
sim=$(cd "$dir" && pwd)/sim/wr2sim

export QT_QPA_PLATFORM=offscreen TZ=Asia/Tokyo LC_ALL=C.UTF-8 LANGUAGE=ja
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp:second_deadlock_stack=1"
work=$(mktemp -d)
sims=()
stop_sims() {
  for p in "${sims[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${sims[@]}"; do wait "$p" 2>/dev/null || true; done
  sims=()
}
trap 'stop_sims; rm -rf "$work"' EXIT

# start_bands DEVDIR [options of the fourth band]: three bands and a fourth
# one of their own (its serial WR2SIMV00001).
start_bands() {
  local dev=$1; shift
  mkdir -p "$dev"
  "$sim" --count 3 --hours 0.5 --device-dir "$dev" > "$dev.sim1" 2>&1 & sims+=($!)
  "$sim" --serial WR2SIMV00001 --hours 0.5 --device-dir "$dev" "$@" > "$dev.sim2" 2>&1 & sims+=($!)
  for _ in $(seq 1 100); do
    [ "$(grep -c '^ready ' "$dev.sim1" "$dev.sim2" | awk -F: '{s+=$2} END {print s}')" -ge 4 ] && return 0
    sleep 0.1
  done
  echo "tsan.sh: the bands did not start" >&2
  return 1
}

failed=0
# check NAME EXPECTED_RC -- ARGS...: one wrendesk-cli run on the bands of $dev.
check() {
  local name=$1 want=$2; shift 3
  local rc=0
  # (In the scratch folder: the archive of the downloads goes to the working folder.)
  (cd "$work" && WRENDESK_DEVICE_DIR=$dev "$cli" "$@") > "$work/$name.out" 2> "$work/$name.err" || rc=$?
  local reports
  reports=$(grep -c 'WARNING: ThreadSanitizer' "$work/$name.err" || true)
  if [ "$rc" != "$want" ] || [ "$reports" != 0 ]; then
    echo "tsan.sh: $name: exit $rc (expected $want), $reports ThreadSanitizer report(s)" >&2
    cat "$work/$name.out" "$work/$name.err" >&2
    failed=1
  fi
}

for i in $(seq 1 "$runs"); do
  dev=$work/dev$i
  start_bands "$dev"
  check "download$i" 0 -- --all download --dir "$work/out$i"
  check "info$i" 0 -- --all info
  check "params$i" 0 -- --all params get user --dir "$work/params$i"
  check "clock$i" 0 -- --all clock set
  check "erase$i" 0 -- --all download --erase --dir "$work/erase$i"
  stop_sims
  # One band vanishes in the middle of its download: exit 4 for it, the
  # others complete.
  dev=$work/vanish$i
  start_bands "$dev" --vanish-after 60000
  check "vanish$i" 4 -- --all download --dir "$work/vout$i"
  stop_sims
done
if ! dbus-run-session -- ctest --test-dir "$dir" --output-on-failure -j 2 \
    -R "^($(IFS='|'; echo "${tests[*]}"))\$"; then
  failed=1
fi
[ "$failed" = 0 ] && echo "tsan.sh: $runs runs of wrendesk-cli --all and ${tests[*]}, no ThreadSanitizer report"
exit "$failed"
