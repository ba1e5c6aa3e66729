# Sourced by the credential-store test scripts: re-runs the script on a D-Bus
# session bus of its own, and gives it a temporary home, data and runtime
# folder that go away at exit together with the Secret Service it starts
# (whose process id it puts in service_pid).
#
# A bus of its own: other tests start the real programs, whose reads of the
# credential store may have D-Bus activate a locked keyring daemon on the
# shared session bus, and that daemon would keep the Secret Service name.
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
