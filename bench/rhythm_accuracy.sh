#!/bin/sh
# Writes the set of written MIDI files and measures the rhythm re-analysis on
# them with timing errors of 0, 10 and 30 ms (and a run with tempo drift).
#
#   bench/rhythm_accuracy.sh [build folder, default build]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
data="$build/bench_data/rhythm"
/usr/bin/python3 "$here/rhythm_accuracy_set.py" "$data"
for jitter in 0 10 30; do
    "$build/bin/rhythm_accuracy" --jitter "$jitter" --seed 7 "$data"/*.mid
    echo
done
"$build/bin/rhythm_accuracy" --jitter 10 --drift 5 --seed 7 "$data"/*.mid
