#!/usr/bin/env bash
# Installs the build dependencies, then builds Quillon and runs the whole test
# suite in four configurations: g++ (optimised), g++ with AddressSanitizer +
# UndefinedBehaviorSanitizer, clang++, and g++ with ThreadSanitizer. A fifth
# build (noui) only configures and builds the libraries without the operator
# window, as the fuzz build does, so that setting keeps working.
# QUILLON_TEST_BUILDS picks a subset, e.g. QUILLON_TEST_BUILDS="release".
# Every stage's wall time is printed as it ends and in a table at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
jobs="$(nproc)"
# ccache keys on paths relative to the checkout, so a fresh clone elsewhere
# reuses what an earlier build of the same sources left.
export CCACHE_BASEDIR="$root"
builds="${QUILLON_TEST_BUILDS:-release sanitize clang tsan noui}"

stage_names=()
stage_seconds=()
started=$SECONDS

report_times() {
  local i total=$((SECONDS - started))
  echo
  echo "== stage times"
  for i in "${!stage_names[@]}"; do
    printf '%-28s %4d:%02d\n' "${stage_names[$i]}" $((stage_seconds[i] / 60)) $((stage_seconds[i] % 60))
  done
  printf '%-28s %4d:%02d\n' "total" $((total / 60)) $((total % 60))
}
# The tests' temporary folders on tmpfs where there is one: their durable
# writes (a flush to disk after every record) wait on the disk otherwise, for
# nothing the tests check (an MP station suite ran in 2.5 s instead of 14.5).
test_tmp=""
if [[ -d /dev/shm && -w /dev/shm ]]; then
  test_tmp="$(mktemp -d /dev/shm/quillon-test.XXXXXX)"
fi
finish() {
  report_times
  [[ -n "$test_tmp" ]] && rm -rf "$test_tmp"
  return 0
}
trap finish EXIT

# stage <name> <command...>: runs the command and keeps its wall time.
stage() {
  local name="$1" start=$SECONDS rc=0
  shift
  echo "== $name"
  "$@" || rc=$?
  (( rc == 0 )) || name+=" (failed)"
  stage_names+=("$name")
  stage_seconds+=($((SECONDS - start)))
  echo "== $name: $((SECONDS - start)) s"
  return $rc
}

stage setup "$root/scripts/setup.sh"

# A sanitized test process peaks at 0.75 GiB (an end-to-end line of sixteen
# simulated drives with the operator window; measured), most stay below
# 0.3 GiB: run as many at once as the memory available holds at 3/4 GiB
# apiece, at most one per core.
mem_mib="$(awk '/MemAvailable/ {print int($2 / 1024)}' /proc/meminfo)"
sanitized_jobs=$(( mem_mib / 768 ))
(( sanitized_jobs < 1 )) && sanitized_jobs=1
(( sanitized_jobs > jobs )) && sanitized_jobs=$jobs

run_suite() {
  local name="$1"; shift
  local dir="$root/build/$name"
  local test_jobs="$jobs"
  [[ "$name" == sanitize || "$name" == tsan ]] && test_jobs="$sanitized_jobs"
  stage "$name configure" cmake -S "$root" -B "$dir" -G Ninja -DQUILLON_WERROR=ON "$@"
  stage "$name build" cmake --build "$dir" -j "$jobs"
  # Under the sanitizers the Linux-path passes leave out the 90-second busy
  # wait (some 90,000 card-state reads without a pause, as the step reads
  # them; beyond the time-out under ThreadSanitizer): it runs there on the
  # sim path, and on the Linux path in the release and clang builds.
  local skip=()
  [[ "$name" == sanitize || "$name" == tsan ]] && skip=(-E '^linuxpath\..*CheckIoStateTest\.BusyFor95Seconds')
  # The longest tests carry a high COST: ctest starts them first.
  stage "$name test (-j $test_jobs)" env ${test_tmp:+TMPDIR="$test_tmp"} \
    ctest --test-dir "$dir" --output-on-failure -j "$test_jobs" --timeout 300 "${skip[@]}"
}

build_only() {
  local name="$1"; shift
  local dir="$root/build/$name"
  stage "$name configure" cmake -S "$root" -B "$dir" -G Ninja -DQUILLON_WERROR=ON "$@"
  stage "$name build" cmake --build "$dir" -j "$jobs"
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
