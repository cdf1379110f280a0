#!/bin/sh
# Full traces of the trace route list beside traceroute -I on the same test network (medians, ratio).
BUILD=${1:-build}
"$BUILD/bench/bench_trace_route" 20
