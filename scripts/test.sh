#!/usr/bin/env bash
# Installs the build dependencies, then builds Quillon and runs the whole test
# suite in four configurations: g++ (optimised), g++ with AddressSanitizer +
# UndefinedBehaviorSanitizer, clang++, and g++ with ThreadSanitizer. A fifth
# build (noui) only configures and builds the libraries without the operator
# window, as the fuzz build does, so that setting keeps working.
# QUILLON_TEST_BUILDS picks a subset, e.g. QUILLON_TEST_BUILDS="release".
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
jobs="$(nproc)"
# ccache keys on paths relative to the checkout, so a fresh clone elsewhere
# reuses what an earlier build of the same sources left.
export CCACHE_BASEDIR="$root"
# Sanitized test programs take up to a GiB or two each: run no more of them
# at once than memory holds.
mem_gib="$(awk '/MemAvailable/ {print int($2 / 1048576)}' /proc/meminfo)"
sanitized_jobs=$(( mem_gib / 2 ))
(( sanitized_jobs < 1 )) && sanitized_jobs=1
(( sanitized_jobs > jobs )) && sanitized_jobs=$jobs
builds="${QUILLON_TEST_BUILDS:-release sanitize clang tsan noui}"

run_suite() {
  local name="$1"; shift
  local dir="$root/build/$name"
  local test_jobs="$jobs"
  [[ "$name" == sanitize || "$name" == tsan ]] && test_jobs="$sanitized_jobs"
  echo "== $name"
  cmake -S "$root" -B "$dir" -G Ninja -DQUILLON_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
  if [[ "$test_jobs" == "$jobs" ]]; then
    (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 300)
  else
    # A whole line of simulated drives in one sanitized process takes most of
    # the memory: those tests run one at a time after the others.
    local whole_line='ParallelSlots'
    (cd "$dir" && ctest --output-on-failure -j "$test_jobs" --timeout 300 -E "$whole_line")
    (cd "$dir" && ctest --output-on-failure -j 1 --timeout 300 -R "$whole_line")
  fi
}

build_only() {
  local name="$1"; shift
  local dir="$root/build/$name"
  echo "== $name (build only)"
  cmake -S "$root" -B "$dir" -G Ninja -DQUILLON_WERROR=ON "$@"
  cmake --build "$dir" -j "$jobs"
}

for build in $builds; do
  case "$build" in
    release)  run_suite release -DCMAKE_BUILD_TYPE=RelWithDebInfo ;;
    sanitize) run_suite sanitize -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON -DQUILLON_BUILD_BENCH=OFF ;;
    clang)    run_suite clang -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQUILLON_BUILD_BENCH=OFF ;;
    tsan)     run_suite tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TSAN=ON -DQUILLON_BUILD_BENCH=OFF ;;
    noui)     build_only noui -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_BUILD_UI=OFF -DQUILLON_BUILD_TESTS=OFF -DQUILLON_BUILD_BENCH=OFF ;;
    *) echo "unknown build: $build" >&2; exit 2 ;;
  esac
done
