#!/usr/bin/python3
"""Writes the audio rhythm set: one-voice melodies of written rhythms (rests,
dotted values, eighths and sixteenths) in 4/4, 3/4 and 6/8 at tempos from 60
to 180 beats a minute, played by General MIDI instruments and rendered with
the SoundFont the transcription corpus uses. The truth is kept as written
values, not as seconds.

Two sets are drawn from separate random sequences: the tuning set (default),
on which the rhythm analysis may be looked at and tuned, and the held-out
set (--held-out), which is only measured.

Besides the 24 pieces that start on the downbeat, each set holds one piece
per instrument that starts with a pick-up (the last beat, or the last two
eighths, of a bar), named <instrument>-<metre>p-<bpm>, drawn from a random
sequence of its own so that the other pieces stay as they were.

Writes into OUT:
  <name>.mid         the melody (tempo and time-signature meta events)
  <name>.wav         fluidsynth's rendering of it, 44.1 kHz
  <name>.truth.json  {"numerator", "denominator", "bpm", "program", "lead",
                      "notes": [[start, length, pitch], ...]} with start and
                      length in quarter notes from the first downbeat (a
                      pick-up starts before it), which sounds lead quarter
                      notes after the file's start

Usage: rhythm_audio_set.py [--held-out | --seed N] [--tunes N | --pickups N | --syncopated N | --examples] [--soundfont SF] OUT
  --seed N        a further tuning set drawn from the random sequence N
                  (never 66002, the held-out set's)
  --tunes N       instead of the set above, N one-voice tunes of wind and
                  string instruments (flute, oboe, clarinet, saxophone,
                  trumpet, violin, viola, cello), in 4/4 and 3/4 by turns,
                  every other one with a pick-up (a beat, or two eighths),
                  at 76 to 138 quarters a minute, of quarters, eighths and
                  dotted values (no sixteenths), named
                  <instrument>-<metre>[p]-<bpm>-<k>
  --pickups N     instead, N one-voice tunes of the --tunes instruments,
                  each starting with a pick-up of two beats (two quarters,
                  a quarter and two eighths, two eighths and a quarter, four
                  eighths or a half note), in 4/4 (every third one in 3/4),
                  at 84 to 112 quarters a minute, named
                  <instrument>-<metre>p2-<bpm>-<k>
  --syncopated N  instead, N syncopated one-voice tunes of the --tunes
                  instruments, as a songbook writes them: most bars hold a
                  note struck off the beat and held over it (eighth,
                  quarter, eighth; dotted quarters across the middle of the
                  bar; an eighth rest on the beat), each tune starting with
                  a pick-up of a beat or less (a quarter, two eighths, or
                  one eighth), in 4/4 and 3/4 by turns, at tempos spread
                  over 72 to 144 quarters a minute (one drawn from each of
                  the ranges 72-95, 96-119 and 120-144 in turn), named
                  <instrument>-<metre>s-<bpm>-<k>; drawn from a random
                  sequence of their own
  --examples      instead, the examples the rhythm from audio was once
                  plainly wrong on: a solo violin at 100, a clarinet at 90
                  and a saxophone at 132 quarters a minute played with
                  vibrato (the modulation wheel half up), a clarinet melody
                  of 44 notes, and a flute-like melody synthesised here
                  whose held notes swing in level and pitch with a vibrato
                  (named flute-44-90-synth)
  --soundfont SF  render with this SoundFont instead (the held-out corpus's
                  /usr/share/sounds/sf3/MuseScore_General_Lite.sf3 gives
                  sounds the engines were not tuned on)
"""
import json
import os
import random
import subprocess
import sys
import wave

import mido

RATE = 44100
TICKS = 480
SOUNDFONTS = ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"]

# (name, GM program, lowest and highest key)
INSTRUMENTS = [
    ("bass", 33, 36, 55),
    ("clarinet", 71, 52, 76),
    ("flute", 73, 67, 91),
    ("piano", 0, 55, 79),
    ("saxophone", 65, 52, 74),
    ("trumpet", 56, 58, 79),
    ("violin", 40, 57, 84),
    ("voice", 53, 57, 74),
]

# The wind and string instruments of --tunes.
TUNE_INSTRUMENTS = [
    ("flute", 73, 67, 91),
    ("oboe", 68, 60, 84),
    ("clarinet", 71, 52, 76),
    ("saxophone", 65, 52, 74),
    ("trumpet", 56, 58, 79),
    ("violin", 40, 57, 84),
    ("viola", 41, 50, 74),
    ("cello", 42, 40, 64),
]
TUNE_TEMPOS = range(76, 139)

# Bar patterns in quarter notes: (length, is_rest). Each list fills one bar.
PATTERNS = {
    (4, 4): [
        [(1, 0), (1, 0), (.5, 0), (.5, 0), (1, 0)],
        [(1.5, 0), (.5, 0), (2, 0)],
        [(.5, 0), (.5, 0), (.5, 0), (.5, 0), (1, 0), (1, 1)],
        [(2, 0), (1, 0), (1, 0)],
        [(1, 0), (.25, 0), (.25, 0), (.5, 0), (1, 0), (1, 0)],
        [(3, 0), (1, 1)],
        [(1, 0), (1, 1), (.5, 0), (.5, 0), (1, 0)],
        [(.75, 0), (.25, 0), (1, 0), (2, 0)],
        [(4, 0)],
    ],
    (3, 4): [
        [(1, 0), (1, 0), (1, 0)],
        [(1.5, 0), (.5, 0), (1, 0)],
        [(.5, 0), (.5, 0), (1, 0), (1, 0)],
        [(2, 0), (1, 0)],
        [(1, 0), (.25, 0), (.25, 0), (.5, 0), (1, 0)],
        [(1, 0), (1, 1), (1, 0)],
        [(3, 0)],
    ],
    (6, 8): [
        [(1.5, 0), (1.5, 0)],
        [(1, 0), (.5, 0), (1, 0), (.5, 0)],
        [(.5, 0), (.5, 0), (.5, 0), (1.5, 0)],
        [(1.5, 0), (.5, 0), (.5, 0), (.5, 0)],
        [(.75, 0), (.25, 0), (.5, 0), (1.5, 0)],
        [(1, 0), (.5, 1), (1.5, 0)],
        [(3, 0)],
    ],
}


def soundfont():
    for path in SOUNDFONTS:
        if os.path.exists(path):
            return path
    sys.exit("rhythm_audio_set: no General MIDI SoundFont found (" + ", ".join(SOUNDFONTS) + ")")


def melody(rng, metre, bars, low, high, pickup=(), patterns=None):
    """Written notes (start, length, pitch) in quarters; no two neighbours share a pitch.
    pickup: the lengths of the notes before the first downbeat; patterns:
    the bar patterns of the metre (default all of PATTERNS')."""
    notes = []
    pitch = rng.randint(low + 3, high - 3)
    position = -float(sum(pickup))
    for length in pickup:
        pitch = min(high, max(low, pitch + rng.choice([-2, -1, 1, 2])))
        notes.append((position, length, pitch))
        position += length
    position = 0.0
    patterns = patterns or PATTERNS[metre]
    for bar in range(bars):
        # The first bar starts with a note, the last holds one long note.
        if bar == bars - 1:
            pattern = [(sum(length for length, _ in patterns[0]), 0)]
        else:
            pattern = rng.choice(patterns[:-1] if bar == 0 else patterns)
            if bar == 0 and pattern[0][1]:
                pattern = patterns[0]
        for length, rest in pattern:
            if not rest:
                step = rng.choice([-2, -1, 1, 2, 2, -3, 3, 4, -4, 5, -5])
                pitch = min(high, max(low, pitch + step))
                if notes and notes[-1][2] == pitch:
                    pitch += 1 if pitch < high else -1
                notes.append((position, length, pitch))
            position += length
    return notes


def write_midi(path, metre, bpm, program, notes, rng, lead_quarters=0.5, modulation=0):
    mid = mido.MidiFile(type=0, ticks_per_beat=TICKS)
    track = mido.MidiTrack()
    mid.tracks.append(track)
    numerator, denominator = metre
    track.append(mido.MetaMessage("time_signature", numerator=numerator, denominator=denominator, time=0))
    track.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm), time=0))
    track.append(mido.Message("program_change", program=program, time=0))
    if modulation:
        track.append(mido.Message("control_change", control=1, value=modulation, time=0))
    # Played a little detached, as a player phrases: each note sounds for
    # 85 to 95 % of its written length; the first starts after half a beat
    # of silence (the first downbeat lead_quarters after the file's start).
    lead = round(lead_quarters * TICKS)
    timeline = []
    for start, length, pitch in notes:
        on = lead + round(start * TICKS)
        off = lead + round((start + length * rng.uniform(0.85, 0.95)) * TICKS)
        velocity = rng.randint(75, 105)
        timeline.append((on, 1, mido.Message("note_on", note=pitch, velocity=velocity)))
        timeline.append((off, 0, mido.Message("note_off", note=pitch, velocity=0)))
    timeline.sort(key=lambda e: (e[0], e[1]))
    now = 0
    for tick, _, message in timeline:
        track.append(message.copy(time=tick - now))
        now = tick
    track.append(mido.MetaMessage("end_of_track", time=TICKS * 2))
    mid.save(path)


def render(out, piece, metre, bpm, program, notes, rng, lead, sf2, modulation=0):
    mid = os.path.join(out, piece + ".mid")
    write_midi(mid, metre, bpm, program, notes, rng, lead, modulation)
    subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F",
                    os.path.join(out, piece + ".wav"), sf2, mid],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    truth = {"numerator": metre[0], "denominator": metre[1], "bpm": bpm, "program": program,
             "lead": lead, "notes": [[s, l, p] for s, l, p in notes]}
    with open(os.path.join(out, piece + ".truth.json"), "w") as f:
        json.dump(truth, f)


def write_tunes(out, rng, count, sf2):
    """The --tunes set: count tunes, 4/4 and 3/4 by turns, a pick-up every
    other pair, each of an instrument drawn at random."""
    for k in range(count):
        name, program, low, high = rng.choice(TUNE_INSTRUMENTS)
        metre = [(4, 4), (3, 4)][k % 2]
        with_pickup = (k // 2) % 2 == 1
        # The bar that holds one long note is left out of the inner bars, as
        # is every bar of sixteenths.
        patterns = [p for p in PATTERNS[metre] if all(length >= 0.5 for length, _ in p)]
        bpm = rng.choice(TUNE_TEMPOS)
        bars = rng.randint(8, 12)
        pickup = rng.choice([(1.0,), (0.5, 0.5)]) if with_pickup else ()
        notes = melody(rng, metre, bars, low, high, pickup, patterns)
        piece = f"{name}-{metre[0]}{metre[1]}{'p' if with_pickup else ''}-{bpm}-{k}"
        render(out, piece, metre, bpm, program, notes, rng, 0.5 + sum(pickup), sf2)
    return count


PICKUP_TEMPOS = range(84, 113)
TWO_BEAT_PICKUPS = [(1.0, 1.0), (1.0, 0.5, 0.5), (0.5, 0.5, 1.0), (0.5, 0.5, 0.5, 0.5), (2.0,)]


def write_pickups(out, rng, count, sf2):
    """The --pickups set: count tunes that start two beats before the first
    downbeat, each of an instrument drawn at random."""
    for k in range(count):
        name, program, low, high = rng.choice(TUNE_INSTRUMENTS)
        metre = (3, 4) if k % 3 == 2 else (4, 4)
        patterns = [p for p in PATTERNS[metre] if all(length >= 0.5 for length, _ in p)]
        bpm = rng.choice(PICKUP_TEMPOS)
        bars = rng.randint(8, 12)
        pickup = TWO_BEAT_PICKUPS[k % len(TWO_BEAT_PICKUPS)]
        notes = melody(rng, metre, bars, low, high, pickup, patterns)
        piece = f"{name}-{metre[0]}{metre[1]}p2-{bpm}-{k}"
        render(out, piece, metre, bpm, program, notes, rng, 0.5 + sum(pickup), sf2)
    return count


# Syncopated bars in quarter notes: (length, is_rest); each fills a bar.
# Every pattern but the last holds an onset off the beat that is held over
# the next beat (or a rest on a beat).
SYNCOPATED = {
    (4, 4): [
        [(.5, 0), (1, 0), (.5, 0), (1, 0), (1, 0)],
        [(1, 0), (.5, 0), (1, 0), (.5, 0), (1, 0)],
        [(1.5, 0), (1.5, 0), (1, 0)],
        [(.5, 0), (1.5, 0), (.5, 0), (1.5, 0)],
        [(1, 0), (.5, 1), (1, 0), (.5, 0), (1, 0)],
        [(.5, 0), (1, 0), (1, 0), (1, 0), (.5, 0)],
        [(.5, 1), (1, 0), (.5, 0), (2, 0)],
        [(1.5, 0), (.5, 0), (2, 0)],
        [(1, 0), (1, 0), (.5, 0), (.5, 0), (1, 0)],
    ],
    (3, 4): [
        [(.5, 0), (1, 0), (.5, 0), (1, 0)],
        [(1, 0), (.5, 0), (1, 0), (.5, 0)],
        [(.5, 0), (1, 0), (1.5, 0)],
        [(1.5, 0), (1.5, 0)],
        [(.5, 1), (1, 0), (1.5, 0)],
        [(1, 0), (.5, 0), (1.5, 0)],
        [(1, 0), (1, 0), (1, 0)],
    ],
}
SYNCOPATED_TEMPOS = [range(72, 96), range(96, 120), range(120, 145)]
SYNCOPATED_PICKUPS = [(1.0,), (0.5, 0.5), (0.5,)]


def write_syncopated(out, rng, count, sf2):
    """The --syncopated set: count syncopated tunes with a pick-up of a beat
    or less, 4/4 and 3/4 by turns, tempos from the three ranges in turn."""
    for k in range(count):
        name, program, low, high = rng.choice(TUNE_INSTRUMENTS)
        metre = [(4, 4), (3, 4)][k % 2]
        bpm = rng.choice(SYNCOPATED_TEMPOS[(k // 2) % len(SYNCOPATED_TEMPOS)])
        bars = rng.randint(8, 12)
        pickup = SYNCOPATED_PICKUPS[(k // 6 + k) % len(SYNCOPATED_PICKUPS)]
        # The first bar is never the plain one (melody() leaves the last
        # pattern out of it), and the melody ends on one long note.
        notes = melody(rng, metre, bars, low, high, pickup, SYNCOPATED[metre])
        piece = f"{name}-{metre[0]}{metre[1]}s-{bpm}-{k}"
        render(out, piece, metre, bpm, program, notes, rng, 0.5 + sum(pickup), sf2)
    return count


def write_truth(out, piece, metre, bpm, program, notes, lead):
    truth = {"numerator": metre[0], "denominator": metre[1], "bpm": bpm, "program": program,
             "lead": lead, "notes": [[s, l, p] for s, l, p in notes]}
    with open(os.path.join(out, piece + ".truth.json"), "w") as f:
        json.dump(truth, f)


def synthesised_flute(out, piece, bpm, notes, lead, rng):
    """A flute-like tone (partials 1, 0.35, 0.15, 0.05 and breath noise) whose
    pitch swings 25 cents either side and whose level swings 35 % five times
    a second, the swings growing in over the first 0.45 s of each note."""
    import numpy as np
    beat = 60.0 / bpm
    end = (lead + notes[-1][0] + notes[-1][1]) * beat + 1.0
    mix = np.zeros(int(end * RATE))
    noise = np.random.default_rng(rng.randrange(1 << 30))
    for k, (start, length, pitch) in enumerate(notes):
        seconds = length * beat * 0.92
        t = np.arange(int(seconds * RATE)) / RATE
        depth = np.clip((t - 0.15) / 0.3, 0.0, 1.0)
        phase0 = rng.uniform(0.0, 2.0 * np.pi)
        swing = np.sin(2.0 * np.pi * 5.0 * t + phase0)
        f = 440.0 * 2.0 ** ((pitch - 69) / 12.0) * 2.0 ** (25.0 * depth * swing / 1200.0)
        phase = 2.0 * np.pi * np.cumsum(f) / RATE
        tone = sum(a * np.sin(h * phase) for h, a in ((1, 1.0), (2, 0.35), (3, 0.15), (4, 0.05))) / 1.55
        envelope = np.minimum(1.0, np.minimum(t / 0.04, (seconds - t) / 0.05))
        envelope = envelope * (1.0 + 0.35 * depth * np.sin(2.0 * np.pi * 5.0 * t + phase0 + 1.0))
        first = int((lead + start) * beat * RATE)
        mix[first:first + len(t)] += envelope * (tone + 0.03 * noise.standard_normal(len(t)))
    mix = 0.5 * mix / np.max(np.abs(mix))
    with wave.open(os.path.join(out, piece + ".wav"), "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes((mix * 32767).astype(np.int16).tobytes())
    write_truth(out, piece, (4, 4), bpm, 73, notes, lead)


def write_examples(out, sf2):
    rng = random.Random(66100)
    by_name = {name: (program, low, high) for name, program, low, high in TUNE_INSTRUMENTS}
    patterns = [p for p in PATTERNS[(4, 4)] if all(length >= 0.5 for length, _ in p)]
    count = 0
    for name, bpm in (("violin", 100), ("clarinet", 90), ("saxophone", 132)):
        program, low, high = by_name[name]
        notes = melody(rng, (4, 4), 12, low, high, (), patterns)
        render(out, f"{name}-44-{bpm}-vibrato", (4, 4), bpm, program, notes, rng, 0.5, sf2, modulation=64)
        count += 1
    # A clarinet melody of 44 notes: melodies are drawn until one has them.
    program, low, high = by_name["clarinet"]
    draw = random.Random(66101)
    notes = []
    while len(notes) != 44:
        notes = melody(draw, (4, 4), 14, low, high, (), patterns)
    render(out, "clarinet-44-96-44notes", (4, 4), 96, program, notes, rng, 0.5, sf2)
    count += 1
    # Held notes of a flute-like tone with vibrato.
    held = [(0, 1, 72), (1, 1, 74), (2, 2, 76), (4, 4, 79), (8, 1, 77), (9, 1, 76), (10, 2, 74), (12, 4, 72),
            (16, 2, 74), (18, 1, 76), (19, 1, 77), (20, 4, 79), (24, 3, 77), (27, 1, 76), (28, 4, 74)]
    synthesised_flute(out, "flute-44-90-synth", 90, held, 0.5, rng)
    return count + 1


def main():
    args = sys.argv[1:]
    chosen_soundfont = None
    if "--soundfont" in args:
        at = args.index("--soundfont")
        if at + 1 >= len(args):
            sys.stderr.write(__doc__)
            return 2
        chosen_soundfont = args[at + 1]
        del args[at:at + 2]
        if not os.path.exists(chosen_soundfont):
            sys.exit("rhythm_audio_set: no SoundFont " + chosen_soundfont)
    tunes = 0
    if "--tunes" in args:
        at = args.index("--tunes")
        if at + 1 >= len(args) or not args[at + 1].isdigit() or int(args[at + 1]) < 1:
            sys.stderr.write(__doc__)
            return 2
        tunes = int(args[at + 1])
        del args[at:at + 2]
    pickups = 0
    if "--pickups" in args:
        at = args.index("--pickups")
        if at + 1 >= len(args) or not args[at + 1].isdigit() or int(args[at + 1]) < 1 or tunes:
            sys.stderr.write(__doc__)
            return 2
        pickups = int(args[at + 1])
        del args[at:at + 2]
    syncopated = 0
    if "--syncopated" in args:
        at = args.index("--syncopated")
        if at + 1 >= len(args) or not args[at + 1].isdigit() or int(args[at + 1]) < 1 or tunes or pickups:
            sys.stderr.write(__doc__)
            return 2
        syncopated = int(args[at + 1])
        del args[at:at + 2]
    examples = "--examples" in args
    if examples:
        args.remove("--examples")
    held_out = bool(args) and args[0] == "--held-out"
    seed = 66002 if held_out else 66001
    if held_out:
        args = args[1:]
    elif len(args) > 1 and args[0] == "--seed" and args[1].isdigit() and int(args[1]) != 66002:
        seed = int(args[1])
        args = args[2:]
    if len(args) != 1 or args[0].startswith("-"):
        sys.stderr.write(__doc__)
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)
    sf2 = chosen_soundfont or soundfont()
    rng = random.Random(seed)
    if examples:
        count = write_examples(out, sf2)
        print(f"rhythm_audio_set: {count} examples in {out}")
        return 0
    if syncopated:
        # A sequence of its own, so that no other set changes.
        count = write_syncopated(out, random.Random(seed + 900), syncopated, sf2)
        print(f"rhythm_audio_set: {count} tunes in {out}")
        return 0
    if pickups:
        count = write_pickups(out, rng, pickups, sf2)
        print(f"rhythm_audio_set: {count} tunes in {out}")
        return 0
    if tunes:
        count = write_tunes(out, rng, tunes, sf2)
        print(f"rhythm_audio_set: {count} tunes in {out}")
        return 0
    metres = [(4, 4), (3, 4), (6, 8)]
    count = 0
    for index, (name, program, low, high) in enumerate(INSTRUMENTS):
        for m, metre in enumerate(metres):
            # Tempos over 60..180 beats of the written beat unit a minute
            # (the quarter in 4/4 and 3/4, the eighth's dotted quarter in 6/8
            # counted in quarters as the MIDI tempo counts them).
            bpm = rng.choice(range(60, 181, 4))
            bars = rng.randint(8, 12)
            notes = melody(rng, metre, bars, low, high)
            piece = f"{name}-{metre[0]}{metre[1]}-{bpm}"
            mid = os.path.join(out, piece + ".mid")
            write_midi(mid, metre, bpm, program, notes, rng)
            subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F",
                            os.path.join(out, piece + ".wav"), sf2, mid],
                           check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            truth = {"numerator": metre[0], "denominator": metre[1], "bpm": bpm, "program": program,
                     "lead": 0.5, "notes": [[s, l, p] for s, l, p in notes]}
            with open(os.path.join(out, piece + ".truth.json"), "w") as f:
                json.dump(truth, f)
            count += 1
    # The pick-up pieces, from a sequence of their own.
    rng = random.Random(seed + 500)
    for index, (name, program, low, high) in enumerate(INSTRUMENTS):
        metre = metres[index % len(metres)]
        bpm = rng.choice(range(60, 181, 4))
        bars = rng.randint(8, 12)
        pickup = rng.choice([(1.0,), (0.5, 0.5)] if metre != (6, 8) else [(0.5,), (1.0, 0.5)])
        notes = melody(rng, metre, bars, low, high, pickup)
        piece = f"{name}-{metre[0]}{metre[1]}p-{bpm}"
        mid = os.path.join(out, piece + ".mid")
        lead = 0.5 + sum(pickup)
        write_midi(mid, metre, bpm, program, notes, rng, lead)
        subprocess.run(["fluidsynth", "-ni", "-q", "-g", "0.6", "-r", str(RATE), "-F",
                        os.path.join(out, piece + ".wav"), sf2, mid],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        truth = {"numerator": metre[0], "denominator": metre[1], "bpm": bpm, "program": program,
                 "lead": lead, "notes": [[s, l, p] for s, l, p in notes]}
        with open(os.path.join(out, piece + ".truth.json"), "w") as f:
            json.dump(truth, f)
        count += 1
    print(f"rhythm_audio_set: {count} pieces in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
