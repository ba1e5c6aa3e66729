#!/usr/bin/env bash
# Builds WrenDesk and starts it with a simulated band attached.
# Without a display it runs on a virtual display (Xvfb) that is served over
# VNC to this computer only (x11vnc -localhost), prints how to reach it
# through an SSH tunnel, and writes screenshots of it to build/run/work/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts/setup.sh
scripts/build.sh build/run -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWD_BUILD_TESTS=OFF -DWD_BUILD_BENCH=OFF

# The program keeps its configuration and data in its working folder.
work="$root/build/run/work"
mkdir -p "$work"
export WRENDESK_DEVICE_DIR="$work/devices"

pids=() # started here, stopped in reverse order
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

if [ -x build/run/sim/wr2sim ]; then
  build/run/sim/wr2sim --hours 8 &
  pids+=($!)
  echo "run: simulated band \"WR2 Simulator\" started (pid $!)"
fi

cd "$work"
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$root/build/run/desktop/wrendesk"
  exit
fi

# --- no display: a virtual one, served over VNC on this computer only ---
state="$root/build/run/display"
mkdir -p "$state"
chmod 700 "$state"

# A free display number, as xvfb-run -a finds one.
n=99
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
export DISPLAY=":$n"
# Only clients holding this cookie may use the display.
export XAUTHORITY="$state/Xauthority"
: >"$XAUTHORITY"
xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
Xvfb "$DISPLAY" -screen 0 1280x900x24 -nolisten tcp -auth "$XAUTHORITY" >"$state/Xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -S "/tmp/.X11-unix/X$n" ] && xwininfo -root >/dev/null 2>&1 && break
  kill -0 "${pids[-1]}" 2>/dev/null || { cat "$state/Xvfb.log"; echo "run: Xvfb did not start"; exit 1; }
  sleep 0.1
done

# The VNC server listens on 127.0.0.1 only and asks for a one-time password,
# so other users of this computer cannot watch or type into the window.
password=$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')
(umask 077 && echo "$password" >"$state/vncpasswd")
x11vnc -display "$DISPLAY" -auth "$XAUTHORITY" -localhost -autoport 5900 -forever -shared \
  -passwdfile "rm:$state/vncpasswd" -noxdamage >"$state/x11vnc.out" 2>"$state/x11vnc.log" &
pids+=($!)
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT=\([0-9]*\)$/\1/p' "$state/x11vnc.out")
  [ -n "$port" ] && break
  kill -0 "${pids[-1]}" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$state/x11vnc.log"
  echo "run: the VNC server did not start"
  exit 1
fi

"$root/build/run/desktop/wrendesk" &
app=$!
pids+=($app)

shot_count=0
screenshot() {
  shot_count=$((shot_count + 1))
  local file
  file="$work/screenshot-$(date +%Y%m%d-%H%M%S)-$shot_count.png"
  if scrot -o "$file" 2>"$state/scrot.log"; then
    cp -f "$file" "$work/screenshot.png"
    echo "run: screenshot written: $file (latest also as $work/screenshot.png)"
  else
    echo "run: screenshot failed: $(cat "$state/scrot.log")"
  fi
}
trap screenshot USR1

host=$(hostname -f 2>/dev/null || hostname)
cat <<MSG
run: no display found; WrenDesk runs on the virtual display $DISPLAY (Xvfb, 1280x900).
run: it is served over VNC on this computer only, port $port, password $password.
run: from your own computer, open a tunnel and point a VNC viewer at localhost:$port:
run:     ssh -N -L $port:localhost:$port $(id -un)@$host
run: screenshots go to $work/ (one shortly after the window opens;
run: another on request:  kill -USR1 $$ ). Stop with Ctrl+C.
MSG

# The first screenshot once a window of the program is on the screen and
# had a moment to paint.
shown=""
for _ in $(seq 300); do
  kill -0 "$app" 2>/dev/null || break
  for id in $(xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) .*("wrendesk" "wrendesk").*/\1/p'); do
    if xwininfo -id "$id" 2>/dev/null | grep -q 'Map State: IsViewable'; then shown=$id; fi
  done
  [ -n "$shown" ] && break
  sleep 0.1
done
if [ -n "$shown" ]; then
  sleep 1
  screenshot
fi

# Wait for the program; a screenshot request interrupts the wait, not the run.
rc=0
while kill -0 "$app" 2>/dev/null; do
  if wait "$app"; then rc=0; else rc=$?; fi
done
exit "$rc"
