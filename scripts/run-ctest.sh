#!/bin/sh
# Runs ctest in build directory $1 with the options after it, in two rounds: every test but the
# program-level timing ones (labels ending "-alone") at the given -j, then those, with no unit
# test beside them, TOLVANE_ALONE_JOBS at a time, never more than the given -j. By default that
# is half the cores, and at least two: they mostly wait on real timers, so even on two cores a
# second one runs in the first one's waits. Given a -j of 2 or more, the unit round runs at least
# TOLVANE_UNIT_JOBS (4) at once: most of its tests wait on timers too, and on two cores two at a
# time left the processor half idle; -j 1 asks for one test at a time, and each round runs one
# at a time. A round that runs no test fails, as does any
# failure: no test gets a second attempt that could pass it. Only to tell a flaky test from a
# broken one, a round's failed tests then run once more, one at a time, at most
# TOLVANE_RERUN_MAX of them (3) and none that timed out, and each that passed there is named.
dir=$1
shift
cd "$dir" || exit 2

jobs=
prev=
for a in "$@"; do
  case $prev in -j|--parallel) jobs=$a ;; esac
  case $a in -j[0-9]*) jobs=${a#-j} ;; --parallel=*) jobs=${a#--parallel=} ;; esac
  prev=$a
done
half=$(( $(nproc) / 2 ))
alone=${TOLVANE_ALONE_JOBS:-$(( half > 2 ? half : 2 ))}
[ -n "$jobs" ] && [ "$jobs" -ge 1 ] 2>/dev/null && [ "$alone" -gt "$jobs" ] && alone=$jobs
[ "$alone" -ge 1 ] || alone=1
rerunMax=${TOLVANE_RERUN_MAX:-3}
unit=
if [ -n "$jobs" ]; then
  unit=${TOLVANE_UNIT_JOBS:-4}
  if [ "$jobs" -eq 1 ] 2>/dev/null; then
    unit=1
  elif [ "$jobs" -gt "$unit" ] 2>/dev/null; then
    unit=$jobs
  fi
fi

round() {
  log=$(mktemp)
  status=$(mktemp)
  { ctest --no-tests=error "$@"; echo $? >"$status"; } 2>&1 | tee "$log"
  ended=$(cat "$status")
  rm -f "$status"
  if [ "$ended" = 0 ]; then
    rm -f "$log"
    return 0
  fi
  # "  12/345 Test  #67: Suite.Name ......***Timeout 300.01 sec"
  timedOut=$(sed -n 's/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: \([^ ]*\) .*\*\*\*Timeout.*/\1/p' "$log")
  rm -f "$log"
  failed=Testing/Temporary/LastTestsFailed.log
  [ -f "$failed" ] || return 1
  names=$(sed 's/^[0-9]*://' "$failed" | while read -r n; do
    echo "$timedOut" | grep -qxF "$n" || echo "$n"
  done)
  [ -n "$timedOut" ] && echo "Not run again (timed out):" $timedOut
  [ -n "$names" ] || return 1
  total=$(echo "$names" | wc -l)
  names=$(echo "$names" | head -n "$rerunMax")
  [ "$total" -gt "$rerunMax" ] && echo "$total failed; only the first $rerunMax run again."
  regex=$(echo "$names" | sed 's/[][\\.*^$+?()|]/\\&/g' | paste -sd'|' -)
  again=$(mktemp)
  echo "Running the failed tests once more, one at a time:"
  ctest "$@" -j 1 -R "^($regex)\$" --output-on-failure 2>&1 | tee "$again"
  sed -n 's/^ *[0-9]*\/[0-9]* *Test *#[0-9]*: \([^ ]*\) .*  *Passed .*/needed a second attempt: \1/p' "$again"
  rm -f "$again"
  return 1
}

rc=0
[ -z "$unit" ] || echo "The unit tests, $unit at a time:"
round "$@" -LE 'alone$' ${unit:+-j "$unit"} || rc=1
echo "The program-level timing tests, $alone at a time:"
round "$@" -L 'alone$' -j "$alone" || rc=1
exit $rc
