#!/bin/sh
# Writes the audio rhythm set (the tuning pieces and the held-out pieces, the
# latter also rendered with the held-out corpus's SoundFont) and measures the
# written rhythm of the held-out pieces transcribed from audio: once with
# each piece's time signature set as the tempo and time-signature dialog sets
# it, once with the document's own (4/4); and the held-out pieces of the
# other SoundFont with their time signatures; then the examples the rhythm
# from audio was once plainly wrong on (rhythm_audio_set.py --examples) with
# their time signatures; and, where the General MIDI SoundFont of set-up is
# installed, held-out melodies with a pick-up of a beat or less and of two
# beats rendered with it, and held-out syncopated melodies with a pick-up of
# a beat or less, whose pick-ups found right bench/pickup_accuracy.py counts.
# Three transcriptions run at a time.
#
#   bench/rhythm_audio_accuracy.sh [build folder, default build]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-"$here/../build"}
data="$build/bench_data/rhythm_audio"
/usr/bin/python3 "$here/rhythm_audio_set.py" "$data/tune"
/usr/bin/python3 "$here/rhythm_audio_set.py" --held-out "$data/held-out"
/usr/bin/python3 "$here/rhythm_audio_accuracy.py" --time-signature --why "$build" "$data/held-out" "$data/out-signature"
echo
/usr/bin/python3 "$here/rhythm_audio_accuracy.py" "$build" "$data/held-out" "$data/out-4-4"
held_out_soundfont=/usr/share/sounds/sf3/MuseScore_General_Lite.sf3
if [ -f "$held_out_soundfont" ]; then
    /usr/bin/python3 "$here/rhythm_audio_set.py" --held-out --soundfont "$held_out_soundfont" "$data/held-out-other-sounds"
    echo
    /usr/bin/python3 "$here/rhythm_audio_accuracy.py" --time-signature --why "$build" "$data/held-out-other-sounds" "$data/out-other-sounds"
fi
/usr/bin/python3 "$here/rhythm_audio_set.py" --examples "$data/examples"
echo
/usr/bin/python3 "$here/rhythm_audio_accuracy.py" --time-signature --why "$build" "$data/examples" "$data/out-examples"
pickup_soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2
if [ -f "$pickup_soundfont" ]; then
    /usr/bin/python3 "$here/rhythm_audio_set.py" --held-out --tunes 16 --soundfont "$pickup_soundfont" "$data/held-out-tunes"
    /usr/bin/python3 "$here/rhythm_audio_set.py" --held-out --pickups 15 --soundfont "$pickup_soundfont" "$data/held-out-pickups"
    /usr/bin/python3 "$here/rhythm_audio_set.py" --held-out --syncopated 24 --soundfont "$pickup_soundfont" "$data/held-out-syncopated"
    echo
    /usr/bin/python3 "$here/rhythm_audio_accuracy.py" --time-signature "$build" "$data/held-out-tunes" "$data/out-tunes"
    echo
    /usr/bin/python3 "$here/rhythm_audio_accuracy.py" --time-signature "$build" "$data/held-out-pickups" "$data/out-pickups"
    echo
    /usr/bin/python3 "$here/pickup_accuracy.py" "$build" "$data/held-out-syncopated" "$data/out-syncopated"
fi
