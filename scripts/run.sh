#!/usr/bin/env bash
# Installs the dependencies, builds quillon, Tallis and quillon-handler, and
# runs quillon on the simulated drives.
#   bash scripts/run.sh [--headless]
#   QUILLON_STATION   the station folder (default: ~/quillon-station), made
#                     from demo/ on first run and kept; the built port-mapping
#                     libraries are copied into its Configuration/System on
#                     every run
# With a display (DISPLAY or WAYLAND_DISPLAY) quillon opens its window in the
# station folder: press Scan, then Start. Without one (or with --headless)
# quillon-handler plays the automatic handler for one run in a fresh copy of
# demo/ beside the station folder (<station>-handler): quillon runs offscreen
# in machine mode, the handler sends START_TEST and prints each slot's result,
# the results list, the report folder and a picture of the window; it exits
# non-zero when a slot differs from the expected results or no reply comes.
# Its waits run on a virtual clock unless QUILLON_TIME_SCALE says otherwise.
set -euo pipefail
headless=0
for arg in "$@"; do
  case "$arg" in
    --headless) headless=1 ;;
    *) echo "usage: bash scripts/run.sh [--headless]" >&2; exit 2 ;;
  esac
done
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
build="$root/build/run"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target quillon tallis tallissata quillon-handler

station="${QUILLON_STATION:-$HOME/quillon-station}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
fi
if [ "$headless" = 1 ]; then
  export QUILLON_TIME_SCALE="${QUILLON_TIME_SCALE:-0}"
  exec "$build/app/quillon-handler" --station "${station%/}-handler"
fi

if [ ! -d "$station" ]; then
  mkdir -p "$station"
  cp -R "$root/demo/." "$station/"
  echo "Station folder made from demo/: $station"
fi
# drive_c stands for drive C: of the settings paths (C:\MP_SSD_NODE).
mkdir -p "$station/Configuration/System" "$station/drive_c"
cp "$build"/lib/libtallis.so "$build"/lib/libtallissata.so "$station/Configuration/System/"
exec "$build/app/quillon" "$station"
