#!/bin/sh
# Writes the MIDI score set (the tuning files and the held-out files, each
# also as pieces played detached: every note held its full value, nine
# tenths and three quarters of it, with pick-ups and notes held over the
# barline; and pieces of two voices in one track, held full, 92 % and
# 80 % of their values; and melodies of one voice whose slurred notes are
# held a little into the next) and measures how exactly the score written
# from each file holds its notes and their voices.
#
#   bench/midi_score_accuracy.sh [build folder, default build]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
data="$build/bench_data/midi_score"
/usr/bin/python3 "$here/midi_score_set.py" "$data/tune"
/usr/bin/python3 "$here/midi_score_set.py" --detached "$data/tune-detached"
/usr/bin/python3 "$here/midi_score_set.py" --held-out "$data/held-out"
/usr/bin/python3 "$here/midi_score_set.py" --held-out --detached "$data/held-out-detached"
/usr/bin/python3 "$here/midi_score_set.py" --voices "$data/tune-voices"
/usr/bin/python3 "$here/midi_score_set.py" --held-out --voices "$data/held-out-voices"
/usr/bin/python3 "$here/midi_score_set.py" --slurs "$data/tune-slurs"
/usr/bin/python3 "$here/midi_score_set.py" --held-out --slurs "$data/held-out-slurs"
/usr/bin/python3 "$here/midi_score_accuracy.py" "$build" "$data/tune" "$data/out-tune"
echo
/usr/bin/python3 "$here/midi_score_accuracy.py" "$build" "$data/tune-detached" "$data/out-tune-detached"
echo
/usr/bin/python3 "$here/midi_score_accuracy.py" "$build" "$data/held-out" "$data/out-held-out"
echo
/usr/bin/python3 "$here/midi_score_accuracy.py" "$build" "$data/held-out-detached" "$data/out-held-out-detached"
echo
/usr/bin/python3 "$here/midi_score_accuracy.py" "$build" "$data/tune-voices" "$data/out-tune-voices"
echo
/usr/bin/python3 "$here/midi_score_accuracy.py" "$build" "$data/held-out-voices" "$data/out-held-out-voices"
echo
/usr/bin/python3 "$here/midi_score_accuracy.py" "$build" "$data/tune-slurs" "$data/out-tune-slurs"
echo
/usr/bin/python3 "$here/midi_score_accuracy.py" "$build" "$data/held-out-slurs" "$data/out-held-out-slurs"
