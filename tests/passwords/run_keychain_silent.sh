#!/usr/bin/env bash
# The credential store against a Secret Service that never answers: startup's
# reads and the setting's write each end at their time limit as failures
# (reset value read, write refused), and the program goes on.
set -u
bin=$1
silent=$2
. "$(dirname "$0")/private_session.sh"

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
