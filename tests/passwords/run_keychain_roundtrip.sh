#!/usr/bin/env bash
# Runs the credential-store round trip against a real Secret Service: a
# private gnome-keyring daemon on the current D-Bus session, with its keyrings
# in a temporary folder so the user's own keyring is never touched.
set -u
bin=$1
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
daemon_pid=
cleanup() {
    if [ -n "$daemon_pid" ]; then
        kill "$daemon_pid" 2>/dev/null
        wait "$daemon_pid" 2>/dev/null
    fi
    rm -rf "$tmp"
}
trap cleanup EXIT

mkdir -p "$tmp/data" "$tmp/run" "$tmp/home"
chmod 700 "$tmp/run"
export XDG_DATA_HOME="$tmp/data" XDG_RUNTIME_DIR="$tmp/run" HOME="$tmp/home"

# The login keyring is created and unlocked with a throw-away password read
# from standard input; --replace takes the bus name over from any daemon that
# D-Bus activation may have started without an unlocked keyring.
gnome-keyring-daemon --foreground --replace --unlock --components=secrets \
    < <(printf 'wrendesk-test') > "$tmp/daemon.log" 2>&1 &
daemon_pid=$!

# Wait (generously) until the daemon owns the Secret Service name (asked of
# the bus itself, so that no other daemon gets activated) and its default
# collection answers.
ready=0
for _ in $(seq 1 300); do
    if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true' &&
        dbus-send --session --print-reply --dest=org.freedesktop.secrets \
            /org/freedesktop/secrets/aliases/default org.freedesktop.DBus.Properties.Get \
            string:org.freedesktop.Secret.Collection string:Label > /dev/null 2>&1; then
        ready=1
        break
    fi
    sleep 0.1
done
if [ $ready -ne 1 ]; then
    echo "FAILED: gnome-keyring-daemon did not provide an unlocked default collection"
    cat "$tmp/daemon.log"
    exit 1
fi

status=0
"$bin" write 4721 || status=1
[ $status -eq 0 ] && { "$bin" read 4721 || status=1; }
[ $status -eq 0 ] && { "$bin" reset 4721 || status=1; }
if [ $status -ne 0 ]; then
    echo "--- gnome-keyring-daemon log ---"
    cat "$tmp/daemon.log"
fi
exit $status
