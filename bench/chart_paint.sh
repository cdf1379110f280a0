#!/bin/sh
# Chart repaint beside plain QPainter lines.
BUILD=${1:-build}
"$BUILD/bench/bench_chart_paint" 300
