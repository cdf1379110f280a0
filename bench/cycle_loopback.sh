#!/bin/sh
# The monitoring cycle over 50 loopback hosts: one hour equivalent for CPU time and memory,
# then 24 hours equivalent whose resident memory at the end stays within 10% of the first hour's.
BUILD=${1:-build}
"$BUILD/bench/bench_cycle_loopback" 1 10
"$BUILD/bench/bench_cycle_loopback" 24 2
