#!/bin/sh
# Checks scripts/run-ctest.sh on a build directory of its own with a few shell tests: a round
# that runs no test fails the step, a test that passes only a second time fails it and is named,
# the second attempts skip timed-out tests and stop after TOLVANE_RERUN_MAX, and the alone round
# runs no more tests at once than the step's -j, and the unit round at least four, but one at
# a time for -j 1.
here=$(cd "$(dirname "$0")" && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat >"$dir/CTestTestfile.cmake" <<EOT
add_test(unit true)
set_tests_properties(unit PROPERTIES LABELS one)
add_test(program true)
set_tests_properties(program PROPERTIES LABELS one-alone)
add_test(flaky sh -c "test -e $dir/flaky || { touch $dir/flaky; exit 1; }")
set_tests_properties(flaky PROPERTIES LABELS two)
add_test(hangs sleep 30)
set_tests_properties(hangs PROPERTIES LABELS two TIMEOUT 1)
EOT
for i in 1 2 3 4; do
  echo "add_test(broken$i false)" >>"$dir/CTestTestfile.cmake"
  echo "set_tests_properties(broken$i PROPERTIES LABELS two)" >>"$dir/CTestTestfile.cmake"
done
fail=0
run() {  # expected status ("pass" or "fail"), then run-ctest.sh's options
  want=$1
  shift
  TOLVANE_RERUN_MAX=2 sh "$here/run-ctest.sh" "$dir" "$@" >"$dir/out" 2>&1
  got=$([ $? = 0 ] && echo pass || echo fail)
  if [ "$got" != "$want" ]; then
    echo "run-ctest.sh $*: expected to $want, did $got:"
    cat "$dir/out"
    fail=1
  fi
}
expect() {  # the last run's output has this line
  grep -qF -- "$1" "$dir/out" || { echo "no \"$1\" in:"; cat "$dir/out"; fail=1; }
}
reruns() {  # the last run ran this many tests a second time
  n=$(awk '/^Running the failed tests once more/ { on = 1 } /^The program-level/ { on = 0 }
           on && /Test +#[0-9]+: / { n++ } END { print n + 0 }' "$dir/out")
  [ "$n" = "$1" ] || { echo "$n tests ran again, not $1:"; cat "$dir/out"; fail=1; }
}
# The alone round takes no more at once than the step was given.
export TOLVANE_ALONE_JOBS=8
run pass -j 2 -L '^one(-alone)?$'
expect "The unit tests, 4 at a time:"
expect "The program-level timing tests, 2 at a time:"
run pass -j 6 -L '^one(-alone)?$'
expect "The unit tests, 6 at a time:"
run pass -j 1 -L '^one(-alone)?$'
expect "The unit tests, 1 at a time:"
expect "The program-level timing tests, 1 at a time:"
run fail -j 2 -L '^none$'
expect "No tests were found"
# The alone round alone found nothing.
run fail -j 2 -L '^one$'
run fail -j 2 -L '^two$'
expect "Not run again (timed out): hangs"
expect "5 failed; only the first 2 run again."
reruns 2
rm -f "$dir/flaky"
run fail -j2 -R '^(flaky|unit|program)$'
expect "needed a second attempt: flaky"
reruns 1
[ $fail = 0 ] && echo "run-ctest.sh: all checks held"
exit $fail
