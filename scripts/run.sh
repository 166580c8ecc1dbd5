#!/usr/bin/env bash
# Installs the dependencies, builds quillon and starts it on the simulated
# drives in a station folder made from demo/ on first run.
#   QUILLON_STATION   the station folder (default: ./station beside the sources)
# Without a display (no DISPLAY or WAYLAND_DISPLAY) the window runs offscreen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
build="$root/build/run"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quillon
station="${QUILLON_STATION:-$root/station}"
if [ ! -d "$station" ]; then
  mkdir -p "$station"
  cp -R "$root/demo/." "$station/"
  echo "Station folder made from demo/: $station"
fi
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display: quillon runs offscreen (set DISPLAY to see its window)."
  export QT_QPA_PLATFORM=offscreen
fi
exec "$build/app/quillon" "$station"
