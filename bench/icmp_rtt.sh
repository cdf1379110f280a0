#!/bin/sh
# Ping's reported round-trip time against iputils ping on the same target (median difference).
BUILD=${1:-build}
"$BUILD/bench/bench_icmp_rtt" 50 20
