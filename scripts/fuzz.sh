#!/usr/bin/env bash
# Fuzzes every parser of outside input for SECONDS each (default 60) with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]
#
# The committed corpus (tests/fuzz/corpus/<name>/) is read, never written:
# new inputs go to build/fuzz/runs/<name>/new/ and crash, leak and timeout
# inputs to build/fuzz/runs/<name>/findings/. Minimise new inputs into the
# committed corpus by hand:
#   build/fuzz/tests/fuzz/fuzz_<name> -merge=1 tests/fuzz/corpus/<name> build/fuzz/runs/<name>/new
# FUZZ_JOBS=N runs N targets at once (default 1); each runs at nice 10.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}
shift || true
jobs=${FUZZ_JOBS:-1}

scripts/setup.sh
# Debian's clang with its libFuzzer runtime.
need=()
command -v clang++ >/dev/null || need+=(clang)
dpkg-query -W -f='${Status}' libclang-rt-dev 2>/dev/null | grep -q "install ok installed" || need+=(libclang-rt-dev)
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

build=build/fuzz
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWD_FUZZ=ON \
  -DWD_BUILD_BENCH=OFF "${launcher[@]}" >/dev/null
mapfile -t all < "$build/fuzz_targets.txt"
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen TZ=${TZ:-Asia/Tokyo}
# The targets write their scratch files under TMPDIR: a memory file system
# keeps the file targets from waiting on the disk.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi

run_one() {
  local name=$1 dir=$build/runs/$1
  mkdir -p "$dir/new" "$dir/findings"
  # The target's scratch files go to a private temporary folder.
  nice -n 10 "$build/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$dir/findings/" "$dir/new" "tests/fuzz/corpus/$name" \
    >"$dir/log.txt" 2>&1 || true
}

for name in "${targets[@]}"; do
  run_one "$name" &
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
done
wait

status=0
printf '%-16s %12s %8s %8s %s\n' target executions cov ft findings
for name in "${targets[@]}"; do
  dir=$build/runs/$name
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log.txt" | tail -1)
  cov=$(grep -o 'cov: [0-9]*' "$dir/log.txt" | tail -1 | cut -d' ' -f2)
  ft=$(grep -o 'ft: [0-9]*' "$dir/log.txt" | tail -1 | cut -d' ' -f2)
  found=$(find "$dir/findings" -type f | wc -l)
  printf '%-16s %12s %8s %8s %s\n' "$name" "${execs:-?}" "${cov:-?}" "${ft:-?}" "$found"
  if [ "$found" -gt 0 ]; then
    status=1
    find "$dir/findings" -type f -printf '  %p\n'
  fi
done
exit $status
