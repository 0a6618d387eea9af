#!/usr/bin/python3
"""Measures how exactly the score written from a MIDI file holds the file's
notes. Each <name>.mid of a set (bench/midi_score_set.py) is opened by bench's
transcribe tool through the program's own road, the score is created and
exported as MusicXML, and the written notes are read back from that file by
this script (tied notes joined, each part's measures laid end to end, a first
measure shorter than the metre read as a pick-up that leads to the first
downbeat, sounding pitch from the written pitch and the part's
transposition). Per file:

  onset+pitch  the file's notes written at their pitch and their onset
  value        of those, the ones whose written length (tied values joined)
               equals the note's length in the file
  onset        the file's notes written at their onset, at whatever pitch
               (a note at its onset an octave away is a fault of the
               transposition, not of the rhythm)
  voice        of the file's notes written at their onset and pitch, the
               ones written in the voice their part is written in (each
               part of the file, or each voice of a two-voice track, is
               matched to the written part and voice that holds most of
               its notes, a different one for each)
  value+voice  the file's notes written at their onset and pitch with their
               length and in their part's voice
  extra        written notes that stand for no note of the file

Figures are reported, never asserted.

Usage: midi_score_accuracy.py [--jobs N] BUILD_DIR SET_DIR OUT_DIR
"""
import concurrent.futures
import glob
import json
import os
import subprocess
import sys
import xml.etree.ElementTree as ET
from fractions import Fraction

STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def written_notes(path):
    """[onset, length, sounding pitch, (part, voice)] in quarter notes of
    every written note, tied notes joined, over every part and voice."""
    root = ET.parse(path).getroot()
    notes = []
    for part_number, part in enumerate(root.iter("part")):
        divisions = 1
        transpose = 0
        bar = None
        measure_start = Fraction(0)
        held = {}  # (voice, staff, pitch) -> index in notes of the note a tie continues
        for number, measure in enumerate(part.iter("measure")):
            pos = Fraction(0)
            longest = Fraction(0)
            last_onset = Fraction(0)
            for el in measure:
                if el.tag == "attributes":
                    d = el.find("divisions")
                    if d is not None and d.text:
                        divisions = int(d.text)
                    beats, beat_type = el.findtext("time/beats"), el.findtext("time/beat-type")
                    if beats and beat_type:
                        bar = Fraction(4 * int(beats), int(beat_type))
                    t = el.find("transpose")
                    if t is not None:
                        transpose = int(t.findtext("chromatic", "0")) + 12 * int(t.findtext("octave-change", "0"))
                elif el.tag in ("backup", "forward"):
                    dur = Fraction(int(el.findtext("duration", "0")), divisions)
                    pos += -dur if el.tag == "backup" else dur
                    longest = max(longest, pos)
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
                    pitch_el = el.find("pitch")
                    if el.find("rest") is not None or pitch_el is None:
                        continue
                    pitch = (12 * (int(pitch_el.findtext("octave")) + 1) + STEPS[pitch_el.findtext("step")] +
                             int(float(pitch_el.findtext("alter", "0")))) + transpose
                    key = (el.findtext("voice", "1"), el.findtext("staff", "1"), pitch)
                    ties = {t.get("type") for t in el.findall("tie")}
                    if "stop" in ties and key in held:
                        notes[held[key]][1] += dur
                        if "start" not in ties:
                            del held[key]
                        continue
                    notes.append([measure_start + onset, dur, pitch, (part_number, key[0])])
                    if "start" in ties:
                        held[key] = len(notes) - 1
            if number == 0 and bar is not None and longest < bar:
                # A first bar shorter than the metre is a pick-up: its notes
                # lead to the first downbeat.
                for n in notes:
                    n[0] += bar - longest
                measure_start = bar
            else:
                measure_start += longest
    return notes


def transcribe(build, mid, out):
    name = os.path.splitext(os.path.basename(mid))[0]
    base = os.path.join(out, name)
    command = [os.path.join(build, "bin", "transcribe"), "--musicxml", base + ".xml", mid]
    with open(base + ".log", "w") as log:
        r = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=log)
    return name, r.returncode


def measure(set_dir, out, name):
    with open(os.path.join(set_dir, name + ".truth.json")) as f:
        truth = json.load(f)
    xml = os.path.join(out, name + ".xml")
    written = written_notes(xml) if os.path.exists(xml) else []
    exact = {}
    for i, (onset, length, pitch, _) in enumerate(written):
        exact.setdefault((onset, pitch), []).append(i)
    onsets = {}
    for i, (onset, _, pitch, _) in enumerate(written):
        onsets.setdefault(onset, []).append(i)
    used = set()
    at_pitch = value = at_onset = 0
    matched = []  # (the file's part, index of the written note, value right)
    for start, length, pitch, part in truth["notes"]:
        start = Fraction(start).limit_denominator(48)
        length = Fraction(length).limit_denominator(48)
        match = next((i for i in exact.get((start, pitch), []) if i not in used), None)
        if match is not None:
            used.add(match)
            at_pitch += 1
            at_onset += 1
            right = written[match][1] == length
            value += right
            matched.append((part, match, right))
        elif onsets.get(start):
            at_onset += 1
    # Each part of the file to the written voice that holds most of its
    # notes, the parts with most notes first, no voice twice.
    counts = {}
    for part, i, _ in matched:
        counts.setdefault(part, {}).setdefault(written[i][3], 0)
        counts[part][written[i][3]] += 1
    voice_of, taken = {}, set()
    for part in sorted(counts, key=lambda p: -sum(counts[p].values())):
        free = [(n, v) for v, n in counts[part].items() if v not in taken]
        if free:
            voice_of[part] = max(free)[1]
            taken.add(voice_of[part])
    in_voice = sum(1 for part, i, _ in matched if voice_of.get(part) == written[i][3])
    both = sum(1 for part, i, right in matched if right and voice_of.get(part) == written[i][3])
    return {"name": name, "notes": len(truth["notes"]), "pitch": at_pitch, "value": value, "onset": at_onset,
            "voice": in_voice, "both": both, "extra": len(written) - len(used), "written": len(written)}


def main():
    args = sys.argv[1:]
    jobs = 3
    if len(args) > 1 and args[0] == "--jobs":
        jobs = max(1, int(args[1]))
        args = args[2:]
    if len(args) != 3:
        sys.stderr.write(__doc__)
        return 2
    build, set_dir, out = args
    os.makedirs(out, exist_ok=True)
    names = sorted(os.path.splitext(os.path.basename(m))[0] for m in glob.glob(os.path.join(set_dir, "*.mid")))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, status in pool.map(lambda n: transcribe(build, os.path.join(set_dir, n + ".mid"), out), names):
            if status != 0:
                print(f"{name}: transcribe exited with {status} (see {os.path.join(out, name + '.log')})")
    print(f"{'file':32} {'notes':>5} {'onset+pitch':>11} {'value':>7} {'onset':>7} {'voice':>7} {'value+voice':>11}"
          f" {'extra':>5}")
    worst = 1.0
    totals = {}
    for name in names:
        r = measure(set_dir, out, name)
        n = max(1, r["notes"])
        worst = min(worst, r["pitch"] / n)
        print(f"{r['name']:32} {r['notes']:5d} {r['pitch'] / n:11.3f} {r['value'] / n:7.3f} {r['onset'] / n:7.3f}"
              f" {r['voice'] / n:7.3f} {r['both'] / n:11.3f} {r['extra']:5d}")
        # Totals by the articulation a name ends with (_g100, _g92, ...).
        group = name.rsplit("_", 1)[-1] if name.rsplit("_", 1)[-1].startswith("g") else "all"
        t = totals.setdefault(group, {"notes": 0, "pitch": 0, "value": 0, "voice": 0, "both": 0})
        for k in t:
            t[k] += r[k]
    for group, t in sorted(totals.items()):
        n = max(1, t["notes"])
        print(f"{'total ' + group:32} {t['notes']:5d} {t['pitch'] / n:11.3f} {t['value'] / n:7.3f} {'':7}"
              f" {t['voice'] / n:7.3f} {t['both'] / n:11.3f}")
    print(f"lowest onset+pitch: {worst:.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
