#!/usr/bin/env bash
# A throw-away PostgreSQL server for the archive tests, from Debian's
# packages, on 127.0.0.1 and a free port.
#   pg_server.sh start STATE_DIR   starts it; writes its URL to STATE_DIR/url
#   pg_server.sh stop STATE_DIR    stops it and removes its files
# The server refuses to run as root (and CI runs as root): as root it runs as
# the unprivileged user "nobody". When it cannot start, start says why and
# leaves no URL, and the PostgreSQL cases skip with that line.
set -uo pipefail
cmd=${1:?start or stop}
state=${2:?state folder}
mkdir -p "$state"

as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

stop_server() {
  if [ -f "$state/pgdir" ]; then
    local dir
    dir=$(cat "$state/pgdir")
    if [ -n "$dir" ] && [ -d "$dir/data" ]; then
      as_server_user "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    case "$dir" in /tmp/wd-pg.*) rm -rf "$dir" ;; esac
  fi
  rm -f "$state/url" "$state/pgdir"
}

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)

if [ "$cmd" = stop ]; then
  [ -n "$bin" ] && stop_server
  exit 0
fi

rm -f "$state/url"
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg_server: SKIP: no PostgreSQL server binaries under /usr/lib/postgresql (apt-get install postgresql)"
  exit 0
fi
stop_server # a server an earlier run left behind

dir=$(mktemp -d /tmp/wd-pg.XXXXXX)
echo "$dir" >"$state/pgdir"
chmod 0700 "$dir"
if [ "$(id -u)" -eq 0 ]; then
  chown nobody "$dir"
fi
if ! as_server_user "$bin/initdb" -D "$dir/data" -A trust -U wdtest --no-sync -E UTF8 >"$dir/initdb.log" 2>&1; then
  echo "pg_server: SKIP: initdb failed:"; tail -5 "$dir/initdb.log"
  exit 0
fi
# A port nobody listens on: a few random tries (the server refuses one in use).
for attempt in 1 2 3 4 5 6 7 8; do
  port=$((20000 + (RANDOM * 32768 + RANDOM) % 40000))
  if as_server_user "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
      -o "-c listen_addresses=127.0.0.1 -p $port -k $dir -c fsync=off -c max_connections=40" start >/dev/null 2>&1; then
    echo "postgresql://wdtest@127.0.0.1:$port/postgres" >"$state/url"
    echo "pg_server: PostgreSQL $("$bin/postgres" --version | awk '{print $3}') on 127.0.0.1:$port"
    exit 0
  fi
done
echo "pg_server: SKIP: the server did not start:"; tail -5 "$dir/server.log" 2>/dev/null
exit 0
