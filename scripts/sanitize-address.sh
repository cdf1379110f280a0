#!/bin/sh
# Builds every test program with AddressSanitizer and UBSan (debug, so the UI-thread checks are
# live) and runs them all; "build" only builds them, "test" only runs them.
set -e
STEP=${1:-all}
cd "$(dirname "$0")/.."
BUILD=build-asan
JOBS=${JOBS:-$(nproc)}
# Wall-clock bounds in tests take this factor (and their ctest time-out with them): start-up and
# exit of the program measured about three times as long as in the plain build.
export TOLVANE_TEST_TIME_SCALE=${TOLVANE_TEST_TIME_SCALE:-3}
if [ "$STEP" != test ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_ASAN=ON -DTOLVANE_BENCH=OFF \
    -DTOLVANE_TEST_TIME_SCALE="$TOLVANE_TEST_TIME_SCALE" >/dev/null
  cmake --build "$BUILD" -j "$JOBS"
fi
[ "$STEP" != build ] || exit 0
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# The exit leak check scans every thread's TLS whole (no intercept_tls_get_addr=0): the tree
# links the libraries whose TLS would be dynamic (TOLVANE_ASAN_TLS_LIBS in CMakeLists.txt).
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp"
sh scripts/run-ctest.sh "$BUILD" --output-on-failure -j "$JOBS"
