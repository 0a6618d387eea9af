#!/usr/bin/python3
"""How far the notes of piano scores lie off their staves.

Draws piano pieces from a seed (block chords, two-hand textures, a melody
over a bass, pieces lying high or low, broken chords running over four
octaves, octaves deep in the bass under octaves high in the treble, and a
low bass under middle chords under a high melody), writes each as a MIDI file, renders
it with fluidsynth, runs the transcribe tool on the MIDI file and on the
audio with --musicxml (the audio with the harmonic-groups engine, the
program's default) and reads every written note back with the clef in force
on its staff. Per piece and road it prints the staves' clefs and the share
of notes written more than three ledger lines above or below their staff;
the goal is at most 2 % on every piece.

  ledger_lines.py BUILD_DIR OUT_DIR [--seed N] [--pieces N]
                  [--soundfont FILE] [--roads midi,audio]

The fixed pieces "chords_c3_e5" (chords of both hands from C3 to E5) and
"triads_c3_e5" (close triads of one hand climbing from C3 to E5 and back)
always come first. --seed draws the further pieces (default 1, the set the clef choice
was developed on); pick a seed never used while tuning for a held-out
figure, and a SoundFont not tuned with (the default is the program's own,
TimGM6mb).

Needs /usr/bin/python3 with mido and the fluidsynth program.
"""
import argparse
import os
import random
import subprocess
import sys
import xml.etree.ElementTree as ET

import mido

TICKS = 480
STEPS = {"C": 0, "D": 1, "E": 2, "F": 3, "G": 4, "A": 5, "B": 6}
# The written pitch on the clef's line: G4, F3, C4 as diatonic numbers
# (7 per octave from C0).
CLEF_PITCH = {"G": 4 * 7 + 4, "F": 3 * 7 + 3, "C": 4 * 7 + 0}
MAJOR = [0, 2, 4, 5, 7, 9, 11]


# ---------------------------------------------------------------- pieces

def scale_pitches(tonic, low, high):
    return [p for p in range(low, high + 1) if (p - tonic) % 12 in MAJOR]


def triad(tonic, degree, low, high, rng, size):
    """Chord tones of a scale degree, stacked from a random bottom within low..high."""
    pcs = [(tonic + MAJOR[(degree + 2 * k) % 7]) % 12 for k in range(3)]
    candidates = [p for p in range(low, high + 1) if p % 12 in pcs]
    if not candidates:
        return []
    start = rng.randrange(len(candidates))
    notes = candidates[start:start + size]
    while len(notes) < size and start > 0:
        start -= 1
        notes.insert(0, candidates[start])
    return notes


def chords_c3_e5():
    """Piano chords from C3 to E5, one every half note (the case first seen)."""
    events = []
    voicings = [[48, 52, 55, 60, 64, 67, 72, 76], [53, 57, 60, 65, 69, 72], [55, 59, 62, 67, 71, 74],
                [48, 55, 60, 64, 67, 72, 76], [50, 57, 62, 65, 69, 74], [53, 60, 65, 69, 72],
                [55, 62, 67, 71, 74], [48, 52, 55, 60, 64, 72, 76]]
    t = 0.0
    for _ in range(2):
        for v in voicings:
            events.append((t, 2.0, v))
            t += 2.0
    return 96, events


def triads_c3_e5():
    """Close triads of one hand climbing from C3 to E5 and back, a half note each."""
    scale = scale_pitches(0, 48, 76)
    roots = [p for p in scale if p + 7 <= 76]
    roots = roots + roots[-2::-1]
    events = []
    for i, root in enumerate(roots):
        at = scale.index(root)
        events.append((2.0 * i, 2.0, [scale[at], scale[at + 2], scale[at + 4]]))
    return 96, events


def draw_piece(kind, rng):
    tonic = rng.choice([0, 2, 5, 7, 9, 10, 3, 4])
    tempo = rng.randrange(72, 128, 4)
    bars = 8
    degrees = [rng.choice([0, 3, 4, 5, 1]) for _ in range(bars)]
    degrees[0] = 0
    degrees[-1] = 0
    events = []
    for bar, degree in enumerate(degrees):
        t0 = 4.0 * bar
        if kind == "chords":
            low, high = rng.choice([(45, 60), (48, 62)]), rng.choice([(60, 77), (62, 79)])
            for beat in (0.0, 2.0):
                events.append((t0 + beat, 2.0, triad(tonic, degree, *low, rng, 2) +
                               triad(tonic, degree, *high, rng, rng.randint(3, 4))))
        elif kind == "two_hands":
            bass = triad(tonic, degree, 38, 57, rng, 3)
            for i in range(8):
                if bass:
                    events.append((t0 + 0.5 * i, 0.5, [bass[[0, 1, 2, 1][i % 4] % len(bass)]]))
            for beat in range(4):
                top = rng.choice(scale_pitches(tonic, 64, 81))
                events.append((t0 + beat, 1.0, [top - 4 if (top - 4 - tonic) % 12 in MAJOR else top - 3, top]))
        elif kind == "melody_bass":
            bass = triad(tonic, degree, 36, 52, rng, 1)
            events.append((t0, 4.0, bass))
            t, line = 0.0, scale_pitches(tonic, 62, 86)
            at = rng.randrange(len(line))
            while t < 4.0:
                length = rng.choice([0.5, 1.0, 1.0, 2.0]) if t + 0.5 < 4.0 else 0.5
                length = min(length, 4.0 - t)
                at = max(0, min(len(line) - 1, at + rng.choice([-2, -1, -1, 1, 1, 2])))
                events.append((t0 + t, length, [line[at]]))
                t += length
        elif kind == "high":
            events.append((t0, 2.0, triad(tonic, degree, 55, 72, rng, 3)))
            events.append((t0 + 2.0, 2.0, triad(tonic, degree, 55, 72, rng, 3)))
            line = scale_pitches(tonic, 76, 98)
            for beat in range(8):
                events.append((t0 + 0.5 * beat, 0.5, [rng.choice(line)]))
        elif kind == "low":
            events.append((t0, 4.0, triad(tonic, degree, 28, 45, rng, 2)))
            line = scale_pitches(tonic, 45, 62)
            for beat in range(4):
                events.append((t0 + beat, 1.0, triad(tonic, degree, 45, 62, rng, 2) if beat % 2 == 0
                               else [rng.choice(line)]))
        elif kind == "wide":
            # Broken chords of one hand running from the bass far into the
            # treble and back, an eighth each.
            low = triad(tonic, degree, 36, 47, rng, 1)
            chord = [p for p in range(low[0], low[0] + 40) if (p - low[0]) % 12 in
                     [(tonic + MAJOR[(degree + 2 * k) % 7] - low[0]) % 12 for k in range(3)]]
            run = chord[:rng.randint(7, 9)]
            run = run + run[-2:0:-1]
            for i in range(8):
                events.append((t0 + 0.5 * i, 0.5, [run[i % len(run)]]))
        elif kind == "octaves":
            # Octaves deep in the bass under chords and octaves high in the treble.
            bass = triad(tonic, degree, 24, 38, rng, 1)
            for beat in (0.0, 2.0):
                events.append((t0 + beat, 2.0, [bass[0], bass[0] + 12] if bass else []))
            for beat in range(4):
                top = rng.choice(scale_pitches(tonic, 79, 96))
                events.append((t0 + beat, 1.0, [top - 12] + triad(tonic, degree, top - 11, top - 1, rng, 1) + [top]))
        elif kind == "layers":
            # A low held bass, chords in the middle and a melody high above:
            # the chords and the melody fit one treble staff, the bass needs
            # the bass clef or the bass clef an octave down.
            events.append((t0, 4.0, triad(tonic, degree, 28, 43, rng, 1)))
            for beat in (0.0, 2.0):
                events.append((t0 + beat, 2.0, triad(tonic, degree, 55, 69, rng, 3)))
            t, line = 0.0, scale_pitches(tonic, 74, 89)
            while t < 4.0:
                length = min(rng.choice([0.5, 1.0, 1.0]), 4.0 - t)
                events.append((t0 + t, length, [rng.choice(line)]))
                t += length
    return tempo, [e for e in events if e[2]]


def write_midi(path, tempo, events, velocity=80):
    mid = mido.MidiFile(ticks_per_beat=TICKS)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(tempo), time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=4, denominator=4, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=0))
    mid.tracks.append(conductor)
    # Both hands in one track, as a played piano file holds them.
    track = mido.MidiTrack()
    track.append(mido.Message("program_change", program=0, time=0))
    timeline = []
    for start, length, pitches in events:
        on = int(round(start * TICKS))
        off = int(round((start + length) * TICKS)) - 12  # a hair short, as played
        for p in pitches:
            timeline.append((on, 1, p))
            timeline.append((off, 0, p))
    timeline.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for tick, kind, p in timeline:
        msg = "note_on" if kind else "note_off"
        track.append(mido.Message(msg, note=p, velocity=velocity if kind else 0, time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=TICKS))
    mid.tracks.append(track)
    mid.save(path)


# ---------------------------------------------------------------- scores

def notes_off_staff(path):
    """(notes, notes more than three ledger lines off, clefs per staff, staves).

    A clef change takes effect at its place in time within the measure, for
    every voice of its staff: a voice written after a <backup> starts under
    the clef in force at its own time, not under the last clef of the voice
    written before it.
    """
    root = ET.parse(path).getroot()
    total = far = 0
    clefs_seen = {}
    staves = 1
    for part in root.iter("part"):
        clef = {}  # staff number -> (sign, line, octave change) at the measure's start
        for measure in part.iter("measure"):
            now = 0
            changes = {}  # staff -> [(time, clef)] in document order
            heads = []  # (staff, time, diatonic number)
            for el in measure:
                if el.tag == "attributes":
                    s = el.find("staves")
                    if s is not None and s.text:
                        staves = max(staves, int(s.text))
                    for c in el.findall("clef"):
                        number = int(c.get("number", "1"))
                        value = (c.findtext("sign", "G"), int(c.findtext("line", "2")),
                                 int(c.findtext("clef-octave-change", "0")))
                        changes.setdefault(number, []).append((now, value))
                        clefs_seen.setdefault(number, [])
                        name = value[0] + ("8" if value[2] else "")
                        if name not in clefs_seen[number]:
                            clefs_seen[number].append(name)
                elif el.tag == "backup":
                    now -= int(el.findtext("duration", "0"))
                elif el.tag == "forward":
                    now += int(el.findtext("duration", "0"))
                elif el.tag == "note":
                    chord = el.find("chord") is not None
                    duration = 0 if el.find("grace") is not None else int(el.findtext("duration", "0"))
                    if chord:
                        onset = last_onset
                    else:
                        onset = now
                        now += duration
                    last_onset = onset
                    pitch = el.find("pitch")
                    if pitch is None:
                        continue
                    number = int(el.findtext("staff", "1"))
                    heads.append((number, onset, 7 * int(pitch.findtext("octave")) + STEPS[pitch.findtext("step")]))
            for number, onset, diatonic in heads:
                sign, line, octave = clef.get(number, ("G", 2, 0))
                before = [(time, k, value) for k, (time, value) in enumerate(changes.get(number, [])) if time <= onset]
                if before:
                    sign, line, octave = max(before)[2]
                if sign not in CLEF_PITCH:
                    continue
                total += 1
                bottom = CLEF_PITCH[sign] - 2 * (line - 1)
                step = diatonic - 7 * octave - bottom  # 0 the bottom line, 8 the top line
                ledger = (step - 8) // 2 if step > 8 else (-step) // 2 if step < 0 else 0
                far += 1 if ledger > 3 else 0
            # The clef in force at the measure's end: its last change by time.
            for number, list_ in changes.items():
                clef[number] = max(enumerate(list_), key=lambda e: (e[1][0], e[0]))[1][1]
    return total, far, clefs_seen, staves


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("out")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--pieces", type=int, default=10)
    parser.add_argument("--soundfont", default="/usr/share/sounds/sf2/TimGM6mb.sf2")
    parser.add_argument("--roads", default="midi,audio")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    rng = random.Random(args.seed)
    kinds = ["chords", "two_hands", "melody_bass", "high", "low", "wide", "octaves", "layers"]
    pieces = [("chords_c3_e5",) + chords_c3_e5(), ("triads_c3_e5",) + triads_c3_e5()]
    for i in range(args.pieces):
        kind = kinds[i % len(kinds)]
        pieces.append(("%02d_%s" % (i, kind),) + draw_piece(kind, rng))
    roads = args.roads.split(",")
    worst = {r: 0.0 for r in roads}
    failing = {r: 0 for r in roads}
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    for name, tempo, events in pieces:
        midi = os.path.join(args.out, name + ".mid")
        wav = os.path.join(args.out, name + ".wav")
        write_midi(midi, tempo, events)
        if "audio" in roads:
            subprocess.run(["fluidsynth", "-ni", "-g", "0.6", "-r", "44100", "-F", wav, args.soundfont, midi],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        for road in roads:
            source, extra = (midi, []) if road == "midi" else (wav, ["--engine", "harmonic-groups"])
            xml = os.path.join(args.out, name + "." + road + ".xml")
            if os.path.exists(xml):
                os.remove(xml)
            subprocess.run([os.path.join(args.build, "bin", "transcribe"), *extra, "--instrument", "Piano",
                            "--time-signature", "4/4", "--musicxml", xml, source],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
            if not os.path.exists(xml):
                print("%-18s %-5s no score" % (name, road))
                failing[road] += 1
                continue
            total, far, clefs, staves = notes_off_staff(xml)
            share = far / total if total else 0.0
            worst[road] = max(worst[road], share)
            failing[road] += 1 if share > 0.02 else 0
            clef_text = " / ".join("".join(clefs.get(s, ["-"])) for s in range(1, staves + 1))
            print("%-18s %-5s staves %d clefs %-9s notes %4d  >3 ledger lines %3d (%5.1f %%)%s" %
                  (name, road, staves, clef_text, total, far, 100.0 * share, "" if share <= 0.02 else "  OVER"))
    for road in roads:
        print("%s: %d of %d pieces over 2 %%, worst %.1f %%" % (road, failing[road], len(pieces), 100.0 * worst[road]))


if __name__ == "__main__":
    main()
