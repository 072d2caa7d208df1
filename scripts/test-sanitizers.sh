#!/usr/bin/env bash
# Builds every test with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan and runs
# them. Any report fails: undefined behaviour aborts, and a report in a program that a test starts
# (vorlisk-cli) ends it with status 86, which no test accepts. Leaks are reported for every test,
# the window's included (Qt on the offscreen platform leaves none). scripts/test.sh runs this
# after the ordinary tests.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${VORLISK_ASAN_BUILD_DIR:-build-asan}"
jobs="${VORLISK_JOBS:-$(nproc)}"
# clang at -O1 -g1: it builds this tree with the sanitizers in about half of g++'s time, and the
# build is most of CI's time on two cores; the reports still name file and line. A tree configured
# with another compiler is made anew.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q "^CMAKE_CXX_COMPILER:.*clang++" "$build/CMakeCache.txt"; then
  rm -rf "$build"
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLISK_SANITIZE=ON -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DVORLISK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$jobs"

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="exitcode=86:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:exitcode=86"
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 900
