#!/usr/bin/env bash
# Starts Quiltern on the given file, or on the sample PDF that ships with it.
# Without a display it runs under Xvfb, waits until the document shows,
# leaves a screenshot beside the program and stops again.
set -euo pipefail
cd "$(dirname "$0")/.."
program=$(realpath "$1")
file=${2:-}
[ -n "$file" ] || file=samples/sample.pdf

# The local share service (mail goes to its outbox folder as .eml files),
# unless the program is pointed elsewhere or one already runs.
share_dir=${XDG_DATA_HOME:-$HOME/.local/share}/quiltern-share
if [ -z "${QUILTERN_SHARE_SERVICE:-}" ] && ! (exec 3<>/dev/tcp/127.0.0.1/8737) 2>/dev/null; then
  mkdir -p "$share_dir"
  "$(dirname "$program")/service/quiltern-share" --db "$share_dir/state.sqlite3" \
    --outbox "$share_dir/outbox" >/dev/null 2>>"$share_dir/service.log" &
  share_pid=$!
  trap 'kill $share_pid 2>/dev/null' EXIT
  echo "Share service on http://127.0.0.1:8737; sent mail lands in $share_dir/outbox"
fi

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  "$program" "$file"
  exit $?
fi

shot="$(dirname "$program")/screenshot.png"
echo "No display found: running Quiltern under Xvfb; the screenshot will be $shot"
tmp=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$tmp"' EXIT  # the share service too
Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$tmp/display" 2>"$tmp/xvfb.log" &
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$tmp/display")"
# Without a session bus GLib would start one (dbus-launch) that outlives the
# program; point it where nothing listens instead.
export DBUS_SESSION_BUS_ADDRESS=${DBUS_SESSION_BUS_ADDRESS:-unix:path=$tmp/no-session-bus}
export NO_AT_BRIDGE=1
"$program" "$file" &
pid=$!
# The title names the file once the engine has opened it.
name=$(basename "$file")
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; exit $?; }
  if xdotool search --name "^(• )?${name//./\\.} – Quiltern$" >/dev/null 2>&1; then break; fi
  sleep 0.1
done
# The pages paint after the title changes: wait until two shots agree.
last=""
for _ in $(seq 40); do
  import -window root "$tmp/shot.png"
  sum=$(md5sum <"$tmp/shot.png")
  [ "$sum" = "$last" ] && break
  last=$sum
  sleep 0.25
done
cp "$tmp/shot.png" "$shot"
echo "Screenshot: $shot (window title: $(xdotool search --onlyvisible --name 'Quiltern' getwindowname 2>/dev/null | head -1))"
kill "$pid"
