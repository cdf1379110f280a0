#!/bin/sh
# CPU time of a silent 60-70 s modem page beside an idle socat on the same pty.
BUILD=${1:-build}
"$BUILD/bench/bench_modem_page" 10000
