#!/usr/bin/env bash
# Builds and runs every test twice: a normal build and an
# AddressSanitizer + UndefinedBehaviorSanitizer build; then wrendesk-cli --all
# on several simulated bands in a ThreadSanitizer build (scripts/tsan.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh

export QT_QPA_PLATFORM=offscreen
# Fixed zone so local-time columns are reproducible.
export TZ=Asia/Tokyo

run_suite() {
  local dir=$1; shift
  scripts/build.sh "$dir" "$@"
  # Tests that need a Secret Service run inside a private D-Bus session.
  dbus-run-session -- ctest --test-dir "$dir" --output-on-failure -j "$(nproc)"
}

echo "=== normal build ==="
run_suite build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWD_WERROR=ON
echo "=== ASan + UBSan build ==="
run_suite build/asan -DCMAKE_BUILD_TYPE=Debug -DWD_SANITIZE=ON -DWD_BUILD_BENCH=OFF -DWD_WERROR=ON
echo "=== ThreadSanitizer: wrendesk-cli --all ==="
scripts/tsan.sh build/tsan 3
echo "all tests passed in both builds, and wrendesk-cli --all under ThreadSanitizer"
