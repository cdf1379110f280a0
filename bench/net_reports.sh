#!/bin/sh
# The connections report and its Clear over 2,000 and 4,000 sockets beside ss; 1 MiB through the telnet view beside socat.
BUILD=${1:-build}
"$BUILD/bench/bench_net_reports" 3
