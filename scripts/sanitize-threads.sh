#!/bin/sh
# Builds the test programs whose code runs workers with ThreadSanitizer and runs them, with the
# program they start: platform, cycle, alerts and their program tests, the modem, network clients,
# trace route, traffic, charts, the web server and pages, views, the application, the lookup
# tools (whois, finger, DNS and time), telnet and the IP reports.
# The distribution's Qt is not instrumented; the suppressions name only Qt's own internals.
# "build" only builds them, "test" only runs them.
set -e
STEP=${1:-all}
cd "$(dirname "$0")/.."
BUILD=build-tsan
JOBS=${JOBS:-$(nproc)}
PROGRAMS="test_platform test_cycle test_alert test_alertapp test_modem test_net test_trace test_traffic
  test_chart test_web test_webapp test_pages test_monitor test_listview test_views test_app test_grid
  test_controls test_lookup test_lookupdesktop test_setup test_tools test_toolsdesktop"
LABELS=$(echo $PROGRAMS | sed 's/test_//g; s/ /|/g')
# Wall-clock bounds in tests take this factor (and their ctest time-out with them): start-up and
# exit measured about twice as long as in the plain build, and work on several threads pays for
# every synchronisation besides.
export TOLVANE_TEST_TIME_SCALE=${TOLVANE_TEST_TIME_SCALE:-4}
if [ "$STEP" != test ]; then
  cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Debug -DTOLVANE_TSAN=ON \
    -DTOLVANE_TEST_TIME_SCALE="$TOLVANE_TEST_TIME_SCALE" >/dev/null
  cmake --build "$BUILD" -j "$JOBS" --target $PROGRAMS tolvane tolvane_home
fi
[ "$STEP" != build ] || exit 0
export QT_QPA_PLATFORM=offscreen
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:report_signal_unsafe=0:ignore_noninstrumented_modules=1:suppressions=$(pwd)/scripts/tsan-qt.supp"
sh scripts/run-ctest.sh "$BUILD" --output-on-failure -j "$JOBS" -L "^($LABELS)(-alone)?\$"
