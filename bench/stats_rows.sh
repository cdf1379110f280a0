#!/bin/sh
# Statistics rows from running sums against the walk over 10^6-entry histories.
BUILD=${1:-build}
"$BUILD/bench/bench_stats_rows" 1000000 200
