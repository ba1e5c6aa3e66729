#!/usr/bin/env bash
# The credential store against a Secret Service that never answers: startup's
# reads and the setting's write each end at their time limit as failures
# (reset value read, write refused), and the program goes on.
set -u
bin=$1
silent=$2
if [ -z "${WD_PRIVATE_BUS:-}" ] && command -v dbus-run-session > /dev/null; then
    exec dbus-run-session -- env WD_PRIVATE_BUS=1 "$0" "$@"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    echo "SKIPPED: no D-Bus session bus (dbus-run-session is missing)"
    exit 77
fi

tmp=$(mktemp -d)
service_pid=
cleanup() {
    if [ -n "$service_pid" ]; then
        kill "$service_pid" 2>/dev/null
        wait "$service_pid" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/data" "$tmp/run" "$tmp/home"
chmod 700 "$tmp/run"
export XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home"

"$silent" > "$tmp/service.out" 2>&1 &
service_pid=$!
for _ in $(seq 1 300); do
    grep -q ready "$tmp/service.out" && break
    sleep 0.1
done
if ! grep -q ready "$tmp/service.out"; then
    echo "FAILED: the silent Secret Service did not start"
    cat "$tmp/service.out"
    exit 1
fi
"$bin" silent 4721
