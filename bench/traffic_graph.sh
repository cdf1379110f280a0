#!/bin/sh
# Traffic graph repaint and one counter sample beside plain drawing and plain reads.
BUILD=${1:-build}
"$BUILD/bench/bench_traffic_graph" 500
