#!/usr/bin/env bash
# Installs what is missing, builds gorvik and runs every test: once in a normal
# build and once under AddressSanitizer + UndefinedBehaviorSanitizer, both
# with warnings as errors; in between it builds the program as a user's
# optimised Release build (warnings allowed) to see that it compiles; last,
# the Windows cross-build's tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each stage prints its wall time, and the run its total, at the end.
started=$SECONDS
stage_name=""
stage_start=$SECONDS
stage() {
  [ -n "$stage_name" ] && echo "== $stage_name: $((SECONDS - stage_start)) s =="
  stage_name=$1
  stage_start=$SECONDS
  [ -n "$1" ] && echo "== $1 =="
  return 0
}
trap 'stage ""; echo "== total: $((SECONDS - started)) s =="' EXIT

stage "dependencies"
bash scripts/install-deps.sh
jobs=$(nproc 2>/dev/null || echo 2)

stage "build (RelWithDebInfo)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGORVIK_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
stage "tests"
ctest --test-dir build --output-on-failure -j"$jobs"

stage "build (Release, as a user or packager builds it: the program only)"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DGORVIK_WERROR=OFF -DGORVIK_TESTS=OFF \
  -DGORVIK_BENCHMARKS=OFF >/dev/null
cmake --build build-release -j"$jobs" --target gorvik

stage "build (AddressSanitizer + UBSan)"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGORVIK_SANITIZE=ON -DGORVIK_WERROR=ON \
  -DGORVIK_BENCHMARKS=OFF >/dev/null
cmake --build build-asan -j"$jobs"
stage "tests under sanitizers"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j"$jobs"

stage "Windows build and tests under Wine"
bash scripts/build-windows.sh --tests
