#!/bin/sh
# Grid full paint and one-row scroll beside QTableView.
BUILD=${1:-build}
"$BUILD/bench/bench_grid_paint" 100
