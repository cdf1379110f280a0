#!/bin/sh
# Runs every benchmark script in bench/ (each prints its own report).
BUILD=${1:-build}
cd "$(dirname "$0")/.."
for s in bench/*.sh; do
  [ "$(basename "$s")" = run.sh ] && continue
  echo "== $s"
  sh "$s" "$BUILD"
done
