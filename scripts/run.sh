#!/usr/bin/env bash
# Builds Quillon and starts the window. Unless the settings file next to the built program maps
# ports to real devices (a [Ports] section), the window runs from a demo folder whose own
# settings map COM 1 to the built-in simulated GSM module, so it works without hardware.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target quillon

program=build/bin/quillon
if ! grep -qi '^\s*\[ports\]' build/bin/quillon.ini 2>/dev/null; then
  mkdir -p build/demo
  cp -f build/bin/quillon build/demo/quillon
  if [ ! -f build/demo/quillon.ini ]; then
    printf '[Ports]\r\nCOM1=simulator\r\n' > build/demo/quillon.ini
  fi
  program=build/demo/quillon
  echo "run: no real device mapped; COM 1 is the simulated module (settings: $program.ini)"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  # A virtual display for as long as the window runs. Xvfb takes a free display number and writes
  # it once it accepts connections. The window replaces this script (exec: its signals and its exit
  # status are the window's), so a watcher stops the display once that process has gone.
  ready=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$ready" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    { [ -s "$ready" ] || ! kill -0 "$xvfb_pid" 2>/dev/null; } && break
    sleep 0.05
  done
  number=$(tr -dc 0-9 <"$ready")
  rm -f "$ready"
  if [ -z "$number" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    echo "run: no display found, and the virtual one (Xvfb) did not start" >&2
    exit 1
  fi
  export DISPLAY=":$number"
  echo "run: no display found; started a virtual one ($DISPLAY), stopped when the window closes"
  (
    trap '' HUP INT
    while kill -0 $$ 2>/dev/null; do sleep 0.5; done
    kill "$xvfb_pid" 2>/dev/null
  ) </dev/null >/dev/null 2>&1 &
fi
exec "$program" "$@"
