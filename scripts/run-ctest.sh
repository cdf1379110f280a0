#!/bin/sh
# Runs ctest in build directory $1 with the options after it. A failure fails: no test gets a
# second attempt that could pass it. Only to tell a flaky test from a broken one, the failed
# tests then run once more, one at a time, and each that passed there is named.
dir=$1
shift
cd "$dir" || exit 2
ctest "$@" && exit 0
again=$(mktemp)
echo "Running the failed tests once more, one at a time:"
ctest "$@" -j 1 --rerun-failed --output-on-failure 2>&1 | tee "$again"
sed -n 's/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: \([^ ]*\) .*  *Passed .*/needed a second attempt: \1/p' "$again"
rm -f "$again"
exit 1
