#!/bin/sh
# Builds the threaded parts' tests with ThreadSanitizer and runs them. Qt from the
# distribution is not instrumented, so its internals are suppressed.
set -e
cd "$(dirname "$0")/.."
BUILD=build-tsan
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_TSAN=ON >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target test_platform test_cycle test_web test_views
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$(pwd)/scripts/tsan-qt.supp"
cd "$BUILD"
ctest --output-on-failure -j 4 -L 'platform|cycle|web|views' --timeout 600
