#!/usr/bin/env bash
# Runs the credential-store round trip against a real Secret Service: a
# private gnome-keyring daemon on the current D-Bus session, with its keyrings
# in a temporary folder so the user's own keyring is never touched.
set -u
bin=$1
. "$(dirname "$0")/private_session.sh"

# The login keyring is created and unlocked with a throw-away password read
# from standard input; --replace takes the bus name over from any daemon that
# D-Bus activation may have started without an unlocked keyring.
gnome-keyring-daemon --foreground --replace --unlock --components=secrets \
    < <(printf 'wrendesk-test') > "$tmp/daemon.log" 2>&1 &
service_pid=$!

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
