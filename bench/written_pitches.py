#!/usr/bin/python3
"""Measures how much of what was played the written score holds.

For every item of the transcription corpus (bench/corpus/make_corpus.py) the
transcription program creates the score and exports it as MusicXML; the
written notes are read back from that file (tied notes joined into one, rests
skipped) and ordered by onset, then pitch. Against the truth's notes in the
same order:

  pitches  1 - edit distance / truth notes, over the written pitch sequence
  tracks   the same over the transcribed notes of the tracks (what the score
           was made from), ordered by sounding onset
  chords   the truth's chords (notes starting together) that the score writes
           as one chord of the same pitches, matched in order (longest common
           subsequence of the two chord sequences), over the truth's chords
  together the notes of the truth's chords of two or more notes that the score
           writes in one chord with at least one other note of theirs: the
           chords matched in order for the most such notes, over the notes of
           those chords ("-" without such chords)

  written_pitches.py --corpus DIR [--engine ENGINE] [--transcribe PROGRAM]
                     [--items mono|poly|all] [--keep OUT_DIR] [NAME ...]

--items chooses the one-voice items (no two true notes sound together, the
default), the items with chords or several voices, or all of them; names
given choose those items only. --keep keeps the MusicXML files in OUT_DIR.
"""
import argparse
import csv
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from fractions import Fraction

STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def written_notes(path):
    """(onset in quarter notes, sounding MIDI pitch: the written one moved by the
    part's transposition) of every written note, ties joined."""
    root = ET.parse(path).getroot()
    notes = []
    for part in root.iter("part"):
        divisions = 1
        transpose = 0  # written to sounding: chromatic steps and octaves
        measure_start = Fraction(0)
        held = {}  # pitch -> index in notes of the note a tie continues
        for measure in part.iter("measure"):
            pos = Fraction(0)
            longest = Fraction(0)
            last_onset = Fraction(0)
            for el in measure:
                if el.tag == "attributes":
                    d = el.find("divisions")
                    if d is not None and d.text:
                        divisions = int(d.text)
                    t = el.find("transpose")
                    if t is not None:
                        transpose = (int(t.findtext("chromatic", "0")) + 12 * int(t.findtext("octave-change", "0")))
                elif el.tag in ("backup", "forward"):
                    dur = Fraction(int(el.findtext("duration", "0")), divisions)
                    pos += -dur if el.tag == "backup" else dur
                elif el.tag == "note":
                    if el.find("grace") is not None:
                        continue
                    dur = Fraction(int(el.findtext("duration", "0")), divisions)
                    chord = el.find("chord") is not None
                    onset = last_onset if chord else pos
                    if not chord:
                        last_onset = pos
                        pos += dur
                    longest = max(longest, pos)
                    if el.find("rest") is not None:
                        continue
                    pitch_el = el.find("pitch")
                    if pitch_el is None:
                        continue
                    pitch = (12 * (int(pitch_el.findtext("octave")) + 1) + STEPS[pitch_el.findtext("step")] +
                             int(float(pitch_el.findtext("alter", "0"))) + transpose)
                    ties = {t.get("type") for t in el.findall("tie")}
                    if "stop" in ties and pitch in held:
                        if "start" not in ties:
                            del held[pitch]
                        continue
                    notes.append((measure_start + onset, pitch))
                    if "start" in ties:
                        held[pitch] = len(notes) - 1
                longest = max(longest, pos)
            measure_start += longest
    return sorted(notes)


def truth_notes(path):
    rows = []
    with open(path) as f:
        for row in csv.reader(f):
            if len(row) >= 3:
                rows.append((round(float(row[0]), 3), int(row[2]), float(row[1])))
    return sorted(rows)


def track_notes(lines):
    """(onset, pitch) of the transcribed notes the program prints."""
    notes = []
    for row in csv.reader(lines):
        try:
            notes.append((round(float(row[0]), 3), int(row[2])))
        except (ValueError, IndexError):
            continue
    return sorted(notes)


def chords_of(notes):
    """Pitch sets of the notes that start together, in order."""
    chords, last = [], None
    for onset, pitch in notes:
        if onset != last:
            chords.append(set())
            last = onset
        chords[-1].add(pitch)
    return [frozenset(c) for c in chords]


def edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (x != y))
    return row[-1]


def common_chords(a, b):
    row = [0] * (len(b) + 1)
    for x in a:
        prev = 0
        for j, y in enumerate(b, 1):
            prev, row[j] = row[j], (prev + 1 if x == y else max(row[j], row[j - 1]))
    return row[-1]


def notes_together(truth_chords, written_chords):
    """The notes of chords of two or more that the written chords matched in
    order hold two or more of, and the notes of those truth chords."""
    row = [0] * (len(written_chords) + 1)
    for t in truth_chords:
        prev = 0
        for j, w in enumerate(written_chords, 1):
            common = len(t & w) if len(t) > 1 else 0
            gain = common if common > 1 else 0
            prev, row[j] = row[j], max(row[j], row[j - 1], prev + gain)
    return row[-1], sum(len(t) for t in truth_chords if len(t) > 1)


def polyphonic(truth):
    spans = sorted((onset, offset) for onset, _, offset in truth)
    return any(b[0] < a[1] - 0.01 for a, b in zip(spans, spans[1:]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--transcribe", default=os.path.join("build", "bin", "transcribe"))
    parser.add_argument("--engine", choices=["frequency-table", "harmonic-groups"])
    parser.add_argument("--items", choices=["mono", "poly", "all"], default="mono")
    parser.add_argument("--keep")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    if not os.path.isdir(args.corpus):
        sys.exit("written_pitches: no corpus at " + args.corpus + " (make it with bench/corpus/make_corpus.py)")
    names = sorted(f[:-len(".truth.csv")] for f in os.listdir(args.corpus) if f.endswith(".truth.csv"))
    names = [n for n in names if os.path.exists(os.path.join(args.corpus, n + ".wav"))]
    if args.names:
        names = [n for n in names if n in args.names]
    out = args.keep or tempfile.mkdtemp(prefix="written_pitches.")
    os.makedirs(out, exist_ok=True)
    engine = ["--engine", args.engine] if args.engine else []
    print(f"{'item':24} {'truth':>5} {'tracks':>6} {'written':>7} {'edits':>5} {'pitches':>7} {'chords':>9} "
          f"{'together':>9}")
    total = {"truth": 0, "edits": 0, "chords": 0, "matched": 0, "track_edits": 0, "together": 0, "in_chords": 0}
    for name in names:
        truth = truth_notes(os.path.join(args.corpus, name + ".truth.csv"))
        poly = polyphonic(truth)
        if (args.items == "mono" and poly) or (args.items == "poly" and not poly):
            continue
        xml = os.path.join(out, name + ".xml")
        run = subprocess.run([args.transcribe, *engine, "--musicxml", xml, os.path.join(args.corpus, name + ".wav")],
                             capture_output=True, text=True)
        if run.returncode != 0 or not os.path.exists(xml):
            print(f"{name:24} transcription or export failed: {run.stderr.strip()[:200]}")
            continue
        written = written_notes(xml)
        truth_seq = [(onset, pitch) for onset, pitch, _ in truth]
        edits = edit_distance([p for _, p in truth_seq], [p for _, p in written])
        track_edits = edit_distance([p for _, p in truth_seq], [p for _, p in track_notes(run.stdout.splitlines())])
        truth_chords = chords_of(truth_seq)
        matched = common_chords(truth_chords, chords_of(written))
        together, in_chords = notes_together(truth_chords, chords_of(written))
        total["together"] += together
        total["in_chords"] += in_chords
        together_text = f"{together:4d}/{in_chords:<4d}" if in_chords else f"{'-':>9}"
        total["truth"] += len(truth_seq)
        total["edits"] += edits
        total["chords"] += len(truth_chords)
        total["matched"] += matched
        total["track_edits"] += track_edits
        print(f"{name:24} {len(truth_seq):5d} {1 - track_edits / len(truth_seq):6.2f} {len(written):7d} {edits:5d} "
              f"{1 - edits / len(truth_seq):7.2f} "
              f"{matched:4d}/{len(truth_chords):<4d} {together_text}")
    if total["truth"]:
        print(f"{'ALL':24} {total['truth']:5d} {1 - total['track_edits'] / total['truth']:6.2f} {'':7} "
              f"{total['edits']:5d} {1 - total['edits'] / total['truth']:7.2f} "
              f"{total['matched']:4d}/{total['chords']:<4d} "
              + (f"{total['together']:4d}/{total['in_chords']:<4d}" if total["in_chords"] else f"{'-':>9}"))


if __name__ == "__main__":
    main()
