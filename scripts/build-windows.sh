#!/usr/bin/env bash
# Cross-builds gorvik for Windows x86-64 into build-windows/bin/gorvik.exe
# (one static executable, no DLLs), installing what it needs (as root on
# Debian 12): mingw-w64, Wine and the dependency prefix of windows-deps.sh.
# With --tests it also builds the test programs and runs them under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

run_tests=0
[ "${1:-}" = "--tests" ] && run_tests=1

bash scripts/install-deps.sh --windows
deps=$(bash scripts/windows-deps.sh | tail -n1)
jobs=$(nproc 2>/dev/null || echo 2)

tests=OFF
[ $run_tests -eq 1 ] && tests=ON
cmake -S . -B build-windows -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-mingw64.cmake" -DGORVIK_WINDOWS_DEPS="$deps" \
  -DGORVIK_TESTS=$tests -DGORVIK_BENCHMARKS=OFF >/dev/null
if [ $run_tests -eq 0 ]; then
  cmake --build build-windows -j"$jobs" --target gorvik
  echo "built build-windows/bin/gorvik.exe"
  exit 0
fi
cmake --build build-windows -j"$jobs"

# A Wine prefix of its own, made once (its first start takes a few seconds).
export WINEPREFIX=${WINEPREFIX:-$PWD/build-windows/wineprefix}
export WINEDEBUG=-all
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot --init >/dev/null 2>&1 </dev/null
  wineserver -w
fi
# A test program that hangs while Wine starts it (seen once under load on a
# parser test) gets one more try; a real failure fails both.
ctest --test-dir build-windows --output-on-failure -j"$jobs" --repeat until-pass:2 </dev/null
wineserver -k 2>/dev/null || true
