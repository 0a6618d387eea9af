#!/usr/bin/python3
"""Writes the Standard MIDI Files that bench/rhythm_accuracy reads as the
truth: written melodies in simple and compound metres with dotted rhythms,
triplets, rests and two voices. Each file holds one tempo and one time
signature; its first note stands on the first downbeat.

    rhythm_accuracy_set.py <output folder>
"""
import os
import sys

import mido

TICKS = 480  # per quarter note
T = 1.0 / 3.0


def write(folder, name, numerator, denominator, bpm, voices):
    """voices: lists of (start, length, key) in quarter notes."""
    mid = mido.MidiFile(type=1, ticks_per_beat=TICKS)
    meta = mido.MidiTrack()
    meta.append(mido.MetaMessage('time_signature', numerator=numerator, denominator=denominator, time=0))
    meta.append(mido.MetaMessage('set_tempo', tempo=mido.bpm2tempo(bpm), time=0))
    mid.tracks.append(meta)
    for channel, notes in enumerate(voices):
        events = []
        for start, length, key in notes:
            on = round(start * TICKS)
            off = round((start + length) * TICKS)
            events.append((on, 1, mido.Message('note_on', channel=channel, note=key, velocity=80)))
            events.append((off, 0, mido.Message('note_off', channel=channel, note=key, velocity=0)))
        events.sort(key=lambda e: (e[0], e[1]))
        track = mido.MidiTrack()
        now = 0
        for tick, _, message in events:
            track.append(message.copy(time=tick - now))
            now = tick
        mid.tracks.append(track)
    mid.save(os.path.join(folder, name))


def sequence(pattern, bars, bar_length, keys):
    """Repeats a bar pattern of (start, length) in quarters; None lengths are rests."""
    out = []
    k = 0
    for b in range(bars):
        for start, length in pattern[b % len(pattern)]:
            if length is None:
                continue
            out.append((b * bar_length + start, length, keys[k % len(keys)]))
            k += 1
    return out


SCALE = [60, 62, 64, 65, 67, 69, 71, 72, 71, 69, 67, 65, 64, 62]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else '.'
    os.makedirs(folder, exist_ok=True)

    simple = [[(0, 1), (1, 1), (2, .5), (2.5, .5), (3, 1)],
              [(0, 2), (2, 1), (3, 1)],
              [(0, .5), (.5, .5), (1, .5), (1.5, .5), (2, 2)],
              [(0, 4)]]
    write(folder, 'simple_44.mid', 4, 4, 100, [sequence(simple, 16, 4, SCALE)])
    # The same melody slower than the tempo search prefers.
    write(folder, 'simple_44_slow.mid', 4, 4, 72, [sequence(simple, 16, 4, SCALE)])

    dotted = [[(0, 1.5), (1.5, .5), (2, 1)],
              [(0, .75), (.75, .25), (1, 2)],
              [(0, 3)],
              [(0, 1), (1, 1.5), (2.5, .5)]]
    write(folder, 'dotted_34.mid', 3, 4, 90, [sequence(dotted, 16, 3, SCALE)])

    compound = [[(0, 1.5), (1.5, .5), (2, .5), (2.5, .5)],
                [(0, 1), (1, .5), (1.5, 1.5)],
                [(0, 3)],
                [(0, .5), (.5, .5), (1, .5), (1.5, .75), (2.25, .25), (2.5, .5)]]
    # Compound metres at a dotted-quarter beat of 80 and of 110 a minute.
    write(folder, 'compound_68.mid', 6, 8, 120, [sequence(compound, 16, 3, SCALE)])
    write(folder, 'compound_68_fast.mid', 6, 8, 165, [sequence(compound, 16, 3, SCALE)])

    twelve = [[(0, 1.5), (1.5, 1.5), (3, .5), (3.5, .5), (4, .5), (4.5, 1.5)],
              [(0, 3), (3, 3)]]
    write(folder, 'compound_128.mid', 12, 8, 150, [sequence(twelve, 12, 6, SCALE)])

    triplets = [[(0, 1), (1, T), (1 + T, T), (1 + 2 * T, T), (2, 2)],
                [(0, T), (T, T), (2 * T, T), (1, 1), (2, 1), (3, 1)],
                [(0, 2), (2, 2 * T), (2 + 2 * T, T), (3, 1)],
                [(0, 4)]]
    write(folder, 'triplets_44.mid', 4, 4, 100, [sequence(triplets, 16, 4, SCALE)])

    rests = [[(0, 1), (1, None), (2, 1), (3, 1)],
             [(0, 2), (2, None)],
             [],
             [(0, .5), (.5, .5), (1, None), (2, 1), (3, 1)],
             [(0, 3)]]
    write(folder, 'rests_44.mid', 4, 4, 110, [sequence(rests, 15, 4, SCALE)])

    # Steady runs of equal notes: quarters at 120 and at 140, sixteenths
    # at 100.
    write(folder, 'steady_quarters_120.mid', 4, 4, 120, [sequence([[(b, 1) for b in range(4)]], 8, 4, SCALE)])
    write(folder, 'steady_quarters_140.mid', 4, 4, 140, [sequence([[(b, 1) for b in range(4)]], 8, 4, SCALE)])
    write(folder, 'steady_sixteenths_100.mid', 4, 4, 100,
          [sequence([[(b / 4, .25) for b in range(16)]], 4, 4, SCALE)])

    upper = [[(0, 1), (1, 1), (2, .5), (2.5, .5), (3, 1)],
             [(0, 2), (2, 1), (3, 1)]]
    lower = [[(0, 2), (2, 2)],
             [(0, 4)]]
    write(folder, 'two_voices_44.mid', 4, 4, 100,
          [sequence(upper, 12, 4, [72, 74, 76, 77, 79, 77, 76, 74]),
           sequence(lower, 12, 4, [48, 43, 45, 41])])


if __name__ == '__main__':
    main()
