#!/bin/sh
# Builds the grid tests with AddressSanitizer and UBSan (debug, so the UI-thread
# checks are live) and runs them.
set -e
cd "$(dirname "$0")/.."
BUILD=build-asan
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_ASAN=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target test_grid
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
"$BUILD/tests/test_grid"
