#!/bin/sh
# Report list painting, page building and event-list flushing.
BUILD=${1:-build}
"$BUILD/bench/bench_list_pages" 5000 50
