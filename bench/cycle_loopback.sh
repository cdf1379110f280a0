#!/bin/sh
# The monitoring cycle over 50 loopback hosts for one hour equivalent: CPU time and memory.
BUILD=${1:-build}
"$BUILD/bench/bench_cycle_loopback" 1 10
