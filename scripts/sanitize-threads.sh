#!/bin/sh
# Builds the threaded parts' tests with ThreadSanitizer and runs them: platform, the cycle, the
# network clients, the web server and pages, the application and the program serving the web,
# the trace and the lookup tools (whois, finger, DNS and time).
# The distribution's Qt is not instrumented; the suppressions name only Qt's own internals.
set -e
cd "$(dirname "$0")/.."
BUILD=build-tsan
JOBS=${JOBS:-$(nproc)}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_TSAN=ON >/dev/null
cmake --build "$BUILD" -j "$JOBS" --target test_platform test_cycle test_net test_web test_app test_webapp test_views test_trace test_lookup tolvane tolvane_home
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:ignore_noninstrumented_modules=1:suppressions=$(pwd)/scripts/tsan-qt.supp"
cd "$BUILD"
ctest --output-on-failure -j 4 -L '^(platform|cycle|net|web|app|webapp|views|trace|lookup)$' --timeout 600
