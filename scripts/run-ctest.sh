#!/bin/sh
# Runs ctest in build directory $1 with the options after it, in two rounds: every test but the
# program-level timing ones (labels ending "-alone") at the given -j, then those, with no unit
# test beside them, TOLVANE_ALONE_JOBS at a time (half the cores by default). A failure fails:
# no test gets a second attempt that could pass it. Only to tell a flaky test from a broken one,
# a round's failed tests then run once more, one at a time, and each that passed there is named.
dir=$1
shift
cd "$dir" || exit 2
alone=${TOLVANE_ALONE_JOBS:-$(( $(nproc) / 2 ))}
[ "$alone" -ge 1 ] || alone=1

round() {
  ctest "$@" && return 0
  again=$(mktemp)
  echo "Running the failed tests once more, one at a time:"
  ctest "$@" -j 1 --rerun-failed --output-on-failure 2>&1 | tee "$again"
  sed -n 's/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: \([^ ]*\) .*  *Passed .*/needed a second attempt: \1/p' "$again"
  rm -f "$again"
  return 1
}

rc=0
round "$@" -LE 'alone$' || rc=1
echo "The program-level timing tests, $alone at a time:"
round "$@" -L 'alone$' -j "$alone" || rc=1
exit $rc
