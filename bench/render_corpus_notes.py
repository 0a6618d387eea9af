#!/usr/bin/python3
"""Compares the notes of a generated score as another program reads them.

  render_corpus_notes.py midi PLAYED.mid SCORE.mid
      PLAYED.mid: what a MusicXML reader made of the exported file; SCORE.mid:
      the same score through the program's score MIDI writer. Every note
      (pitch, onset in quarter notes) must be in both.
  render_corpus_notes.py values VALUES.csv PLAYED.mid [BEATS_PER_BAR]
      VALUES.csv: the written values of a one-voice transcription
      (transcribe --values); each value entry is one written note (a note
      over a barline is written as one note per value), rests advance the
      onset. The played notes must be exactly these.

Prints the differences and exits 1 when there are any. Needs mido.
"""
import csv
import sys
from collections import Counter

import mido


def notes_of(path):
    """(pitch, onset in quarter notes rounded to 1/96) of every note."""
    midi = mido.MidiFile(path)
    found = []
    for track in midi.tracks:
        tick = 0
        for msg in track:
            tick += msg.time
            if msg.type == "note_on" and msg.velocity > 0:
                found.append((msg.note, round(tick * 96 / midi.ticks_per_beat) / 96))
    return sorted(found, key=lambda n: (n[1], n[0]))


def quarters(entry, beats_per_bar):
    """Length in quarter notes of one value entry code.dots@bar[/a:n][xN]."""
    text = entry.split("@")[0]
    code, dots = (int(v) for v in text.split("."))
    length = (2.0 ** code) / 32.0
    total = length
    for d in range(1, dots + 1):
        total += length / (2 ** d)
    rest = entry.split("@")[1]
    if "/" in rest:
        actual, normal = rest.split("/")[1].split("x")[0].split(":")
        total = total * int(normal) / int(actual)
    if "x" in rest:
        total = beats_per_bar * int(rest.split("x")[1])
    return total


def written_notes(path, beats_per_bar):
    """The notes the written values of a one-voice transcription give."""
    notes = []
    onset = 0.0
    with open(path) as f:
        for row in csv.reader(f):
            if len(row) < 4:
                continue
            pitch = int(row[1])
            for entry in row[2].split():
                onset += quarters(entry, beats_per_bar)
            for entry in row[3].split():
                notes.append((pitch, round(onset * 96) / 96))
                onset += quarters(entry, beats_per_bar)
    return sorted(notes, key=lambda n: (n[1], n[0]))


def report(name_a, a, name_b, b):
    only_a = Counter(a) - Counter(b)
    only_b = Counter(b) - Counter(a)
    for n in sorted(only_a.elements(), key=lambda n: (n[1], n[0])):
        print(f"  only in {name_a}: pitch {n[0]} at {n[1]:g}")
    for n in sorted(only_b.elements(), key=lambda n: (n[1], n[0])):
        print(f"  only in {name_b}: pitch {n[0]} at {n[1]:g}")
    print(f"  {len(a)} notes in {name_a}, {len(b)} in {name_b}, {sum(only_a.values()) + sum(only_b.values())} differ")
    return 0 if not only_a and not only_b else 1


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == "midi":
        return report("the MusicXML reading", notes_of(sys.argv[2]), "the score", notes_of(sys.argv[3]))
    if len(sys.argv) >= 4 and sys.argv[1] == "values":
        beats = float(sys.argv[4]) if len(sys.argv) > 4 else 4.0
        return report("the MusicXML reading", notes_of(sys.argv[3]), "the written values",
                      written_notes(sys.argv[2], beats))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
