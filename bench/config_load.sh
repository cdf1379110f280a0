#!/bin/sh
# Configuration open and save with a 10 MB line.
BUILD=${1:-build}
"$BUILD/bench/bench_config_load" 10
