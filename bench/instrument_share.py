#!/usr/bin/python3
"""Share of transcribed notes labelled with their true General MIDI family.

Runs `transcribe --engine harmonic-groups --instruments on` on every MIDI item
of a corpus made by corpus/make_corpus.py, reads each note's instrument label
(the General MIDI program name of the training sample that matched it best)
and compares its General MIDI family (program / 8) with the family of the
program that played the nearest true note (same pitch, onset within 0.1 s;
otherwise the item's programs).

Usage: instrument_share.py TRANSCRIBE CORPUS_FOLDER
"""
import csv
import os
import subprocess
import sys

import mido

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools", "instrument_data"))
from generate_instrument_data import GM_PROGRAMS  # noqa: E402

FAMILIES = ["Piano", "Chromatic Percussion", "Organ", "Guitar", "Bass", "Strings", "Ensemble", "Brass",
            "Reed", "Pipe", "Synth Lead", "Synth Pad", "Synth Effects", "Ethnic", "Percussive", "Sound Effects"]


def true_notes(mid_path):
    """(onset seconds, pitch, program) of every note of a MIDI file."""
    mid = mido.MidiFile(mid_path)
    programs = {}
    notes = []
    t = 0.0
    for msg in mid:
        t += msg.time
        if msg.type == "program_change":
            programs[msg.channel] = msg.program
        elif msg.type == "note_on" and msg.velocity > 0:
            notes.append((t, msg.note, programs.get(msg.channel, 0)))
    return notes


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    transcribe, corpus = sys.argv[1], sys.argv[2]
    total_notes = total_labelled = total_right = 0
    for name in sorted(os.listdir(corpus)):
        if not name.endswith(".mid"):
            continue
        stem = name[:-4]
        wav = os.path.join(corpus, stem + ".wav")
        truth = true_notes(os.path.join(corpus, name))
        item_families = {p // 8 for _, _, p in truth}
        out = subprocess.run([transcribe, "--engine", "harmonic-groups", "--instruments", "on", wav],
                             check=True, capture_output=True, text=True).stdout
        notes = labelled = right = 0
        labels = {}
        for row in csv.reader(line for line in out.splitlines() if not line.startswith("audio_s=")):
            if len(row) < 5:
                continue
            onset, pitch, label = float(row[0]), int(row[2]), row[4]
            notes += 1
            if not label:
                continue
            labelled += 1
            labels[label] = labels.get(label, 0) + 1
            family = GM_PROGRAMS.index(label) // 8 if label in GM_PROGRAMS else -1
            near = [p for t, n, p in truth if n == pitch and abs(t - onset) <= 0.1]
            expected = {near[0] // 8} if near else item_families
            if family in expected:
                right += 1
        total_notes += notes
        total_labelled += labelled
        total_right += right
        top = ", ".join(f"{k} {v}" for k, v in sorted(labels.items(), key=lambda kv: -kv[1])[:3])
        fams = "/".join(FAMILIES[f] for f in sorted(item_families))
        print(f"{stem:20s} true {fams:14s} notes {notes:4d} labelled {labelled:4d} "
              f"right family {right:4d} ({right / max(notes, 1):.2f})  [{top}]")
    print(f"all: notes {total_notes} labelled {total_labelled} right family {total_right} "
          f"share {total_right / max(total_notes, 1):.3f} (of labelled {total_right / max(total_labelled, 1):.3f})")


if __name__ == "__main__":
    main()
