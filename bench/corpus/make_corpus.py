#!/usr/bin/python3
"""Makes the transcription evaluation set with its ground truth.

Writes into OUT (default build/corpus, not committed):
  <name>.mid          the MIDI files this script writes (melodies, chords, a
                      melody over a bass line and a string quartet texture,
                      over a range of pitches, tempos and note lengths)
  <name>.wav          each MIDI file rendered by fluidsynth with a General
                      MIDI SoundFont, and synthesised harmonic tones
  <name>.truth.csv    onset_s,offset_s,midi_pitch,velocity of every note

A held-out set, whose notes and sounds the engines were not tuned on:
  make_corpus.py --held-out OUT
draws other melodies and chords and renders them with another SoundFont
(MuseScore_General_Lite.sf3 of the musescore-general-soundfont-small package).

Needs /usr/bin/python3 with mido and numpy, and the fluidsynth program.
Usage: make_corpus.py [--held-out] [OUT]
"""
import csv
import os
import random
import subprocess
import sys
import wave

import mido
import numpy as np

RATE = 44100
SOUNDFONTS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"]
HELD_OUT_SOUNDFONTS = ["/usr/share/sounds/sf3/MuseScore_General_Lite.sf3"]
TICKS = 480


def soundfont(candidates):
    for path in candidates:
        if os.path.exists(path):
            return path
    sys.exit("make_corpus: no General MIDI SoundFont found (" + ", ".join(candidates) + ")")


def melody(rng, low, high, count, beats):
    """A stepwise melody with occasional leaps, as (pitch, length in beats, rest in beats)."""
    pitch = rng.randint(low, high)
    notes = []
    for _ in range(count):
        step = rng.choice([-2, -1, 1, 2, 2, -3, 3, 5, -5, 7, -7])
        pitch = min(high, max(low, pitch + step))
        length = rng.choice(beats)
        rest = rng.choice([0.0, 0.0, 0.25, 0.5])
        notes.append((pitch, length, rest))
    return notes


def write_midi(path, program, tempo, events):
    """events: (start beat, length beats, [pitches], velocity). Returns the truth rows."""
    mid = mido.MidiFile(ticks_per_beat=TICKS)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(tempo), time=0))
    track.append(mido.Message("program_change", program=program, time=0))
    timeline = []
    truth = []
    spb = 60.0 / tempo
    for start, length, pitches, velocity in events:
        for p in pitches:
            timeline.append((round(start * TICKS), 1, p, velocity))
            timeline.append((round((start + length) * TICKS), 0, p, 0))
            truth.append((start * spb, (start + length) * spb, p, velocity))
    timeline.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for tick, on, pitch, velocity in timeline:
        kind = "note_on" if on else "note_off"
        track.append(mido.Message(kind, note=pitch, velocity=velocity, time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=TICKS))
    mid.save(path)
    return sorted(truth)


def write_midi_parts(path, tempo, parts):
    """parts: (GM program, events as in write_midi), one MIDI channel each. Returns the truth rows."""
    mid = mido.MidiFile(ticks_per_beat=TICKS)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(tempo), time=0))
    timeline = []
    truth = []
    spb = 60.0 / tempo
    for channel, (program, events) in enumerate(parts):
        track.append(mido.Message("program_change", channel=channel, program=program, time=0))
        for start, length, pitches, velocity in events:
            for p in pitches:
                timeline.append((round(start * TICKS), 1, channel, p, velocity))
                timeline.append((round((start + length) * TICKS), 0, channel, p, 0))
                truth.append((start * spb, (start + length) * spb, p, velocity))
    timeline.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for tick, on, channel, pitch, velocity in timeline:
        kind = "note_on" if on else "note_off"
        track.append(mido.Message(kind, channel=channel, note=pitch, velocity=velocity, time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=TICKS))
    mid.save(path)
    return sorted(truth)


def render(mid_path, wav_path, sf2):
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F", wav_path, sf2, mid_path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_truth(path, rows):
    with open(path, "w", newline="") as f:
        w = csv.writer(f)
        for onset, offset, pitch, velocity in rows:
            w.writerow([f"{onset:.4f}", f"{offset:.4f}", pitch, velocity])


def harmonic_tones(path, notes, partials, seconds):
    """Synthesised tones: notes are (onset, offset, pitch); partials the amplitudes of harmonics 1, 2, ..."""
    sig = np.zeros(int(seconds * RATE))
    for onset, offset, pitch in notes:
        f = 440.0 * 2 ** ((pitch - 69) / 12)
        n = int((offset - onset) * RATE)
        t = np.arange(n) / RATE
        env = np.minimum(np.minimum(1.0, t / 0.01), (offset - onset - t) / 0.03)
        tone = sum(a * np.sin(2 * np.pi * (h + 1) * f * t) for h, a in enumerate(partials) if (h + 1) * f < RATE / 2)
        start = int(onset * RATE)
        sig[start:start + n] += env * tone
    peak = max(1e-9, np.max(np.abs(sig)))
    pcm = np.round(sig / peak * 0.7 * 32767).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def main():
    args = sys.argv[1:]
    held_out = bool(args) and args[0] == "--held-out"
    if held_out:
        args = args[1:]
    if len(args) > 1 or (args and args[0].startswith("-")):
        sys.stderr.write(__doc__)
        return 2
    out = args[0] if args else os.path.join("build", "held-out" if held_out else "corpus")
    os.makedirs(out, exist_ok=True)
    sf2 = soundfont(HELD_OUT_SOUNDFONTS if held_out else SOUNDFONTS)
    rng = random.Random(777001 if held_out else 20261214)

    # MIDI melodies: (name, GM program, tempo, pitch range, note lengths in beats)
    melodies = [
        ("flute-high-fast", 73, 150, (72, 91), [0.5, 1.0]),
        ("trumpet-mid", 56, 110, (58, 77), [0.5, 1.0, 2.0]),
        ("voice-mid-slow", 53, 80, (55, 72), [1.0, 2.0]),
        ("piano-mid", 0, 120, (55, 79), [0.5, 1.0, 1.5]),
        ("clarinet-low", 71, 100, (50, 67), [1.0, 1.5]),
        ("cello-low", 42, 90, (40, 60), [1.0, 2.0]),
        ("organ-wide-fast", 19, 170, (48, 84), [0.5, 0.5, 1.0]),
    ]
    for name, program, tempo, (low, high), beats in melodies:
        events = []
        beat = 0.5
        for pitch, length, rest in melody(rng, low, high, 24, beats):
            events.append((beat, length * 0.9, [pitch], rng.randint(70, 110)))
            beat += length + rest
        mid = os.path.join(out, name + ".mid")
        truth = write_midi(mid, program, tempo, events)
        render(mid, os.path.join(out, name + ".wav"), sf2)
        write_truth(os.path.join(out, name + ".truth.csv"), truth)

    # Chords (for the polyphonic engine).
    events = []
    beat = 0.5
    for _ in range(12):
        root = rng.randint(48, 67)
        shape = rng.choice([[0, 4, 7], [0, 3, 7], [0, 4, 7, 12], [0, 5, 9]])
        events.append((beat, 1.8, [root + s for s in shape], 90))
        beat += 2.0
    mid = os.path.join(out, "piano-chords.mid")
    truth = write_midi(mid, 0, 100, events)
    render(mid, os.path.join(out, "piano-chords.wav"), sf2)
    write_truth(os.path.join(out, "piano-chords.truth.csv"), truth)

    # Polyphonic material, from its own random sequence so that the items
    # above stay as they were.
    poly = random.Random(777002 if held_out else 20261215)
    # A melody over a bass line (two to three notes at once).
    tune = []
    beat = 0.5
    for pitch, length, rest in melody(poly, 67, 84, 28, [0.5, 1.0, 1.0]):
        tune.append((beat, length * 0.9, [pitch], poly.randint(80, 105)))
        beat += length + rest
    bass = []
    for bar in range(int(beat // 2) + 1):
        root = poly.choice([36, 38, 41, 43, 45])
        bass.append((0.5 + bar * 2.0, 0.9, [root], 95))
        bass.append((1.5 + bar * 2.0, 0.9, [root + 7], 90))
    mid = os.path.join(out, "melody-over-bass.mid")
    truth = write_midi_parts(mid, 100, [(0, tune), (32, bass)])
    render(mid, os.path.join(out, "melody-over-bass.wav"), sf2)
    write_truth(os.path.join(out, "melody-over-bass.truth.csv"), truth)

    # A string quartet texture: four voices moving mostly together.
    voices = [(40, (67, 81)), (40, (62, 74)), (41, (55, 67)), (42, (43, 57))]
    parts = []
    for program, (low, high) in voices:
        events = []
        pitch = poly.randint(low, high)
        for step in range(16):
            pitch = min(high, max(low, pitch + poly.choice([-2, -1, 0, 1, 2])))
            events.append((0.5 + step * 1.0, 0.9, [pitch], poly.randint(75, 100)))
        parts.append((program, events))
    mid = os.path.join(out, "string-quartet.mid")
    truth = write_midi_parts(mid, 80, parts)
    render(mid, os.path.join(out, "string-quartet.wav"), sf2)
    write_truth(os.path.join(out, "string-quartet.truth.csv"), truth)

    # Chords of synthesised harmonic tones.
    notes = []
    t = 0.3
    for _ in range(10):
        root = poly.randint(50, 64)
        for s in poly.choice([[0, 4, 7], [0, 3, 7], [0, 7], [0, 4, 7, 11]]):
            notes.append((t, t + 0.8, root + s))
        t += 1.0
    harmonic_tones(os.path.join(out, "tones-chords.wav"), notes, [1.0, 0.5, 0.3, 0.2], t + 0.5)
    write_truth(os.path.join(out, "tones-chords.truth.csv"), sorted((a, b, p, 100) for a, b, p in notes))

    # Synthesised harmonic tones: (name, partials, pitch range, tempo in seconds per note)
    tones = [
        ("tones-sine", [1.0], (48, 84), 0.35),
        ("tones-soft", [1.0, 0.3, 0.1], (45, 81), 0.30),
        ("tones-bright", [1.0, 0.6, 0.45, 0.3, 0.2, 0.1], (50, 79), 0.45),
    ]
    for name, partials, (low, high), unit in tones:
        notes = []
        t = 0.3
        for pitch, length, rest in melody(rng, low, high, 30, [1.0, 1.0, 2.0]):
            notes.append((t, t + length * unit, pitch))
            t += (length + rest) * unit + 0.05
        harmonic_tones(os.path.join(out, name + ".wav"), notes, partials, t + 0.5)
        write_truth(os.path.join(out, name + ".truth.csv"), [(a, b, p, 100) for a, b, p in notes])

    print(f"make_corpus: {len(melodies) + 4 + len(tones)} items in {out}")


if __name__ == "__main__":
    sys.exit(main())
