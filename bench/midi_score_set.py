#!/usr/bin/python3
"""Writes a set of ordinary Standard MIDI Files (one tempo, one time signature
each) whose written score is known exactly: melodies with syncopations,
off-beat entries, dotted values, notes tied over the barline, triplets and
sixteenths, and melodies over a bass line. bench/midi_score_accuracy.py opens
each through the program and reads the written notes back.

Writes into OUT:
  <name>.mid         the file (format 1: a tempo track, one track a part)
  <name>.truth.json  {"numerator", "denominator", "bpm",
                      "notes": [[start, length, pitch, part], ...]} with start
                      and length in quarter notes from the file's start

Usage: midi_score_set.py [--seed N | --held-out] [--detached | --tuplets | --voices | --slurs] OUT
  --seed N     draw the random melodies from the sequence N (default 9001)
  --held-out   only drawn pieces, twelve of them, from a sequence of their
               own (9002), at other resolutions (96 to 960 ticks a quarter)
               and some played detached: figures on files the program was
               not tuned on
  --detached   only drawn pieces, each written three times: every note
               held its full value (<name>_g100), nine tenths of it (_g90)
               and three quarters of it (_g75), as played MIDI is; some
               start with a pick-up (an eighth, two eighths or a beat after
               a rest that fills the bar before it) and some hold notes
               over the barline. With --seed N they are drawn from N; with
               --held-out from the sequence of this round's held-out set
               (9103), which is measured only to report
  --tuplets    only pieces with triplets in 4/4, 3/4 and 2/4: eighth
               triplets, quarter triplets over any two beats (across the
               half bar too), triplets with a silent note, beside dotted
               values, syncopations and eighth rests; each drawn piece is
               written with every note held its full value (_g100) and
               nine tenths of it (_g90). With --seed N drawn from N (the
               default set adds a few fixed pieces); with --held-out from
               the sequence of its own (9205), measured only to report
  --voices     only pieces of two voices on one staff, in one track and
               one channel: an upper voice with eighth triplets over a
               lower voice that enters under its notes; each drawn piece
               is written with every note held its full value (_g100),
               92 % of it (_g92) and 80 % of it (_g80), at ticks a quarter
               that hold a triplet and ticks that round it. The truth's
               part is the voice (0 upper, 1 lower). With --seed N drawn
               from N (the default set adds a trumpet part at 480, 128 and
               100 ticks); with --held-out from the sequence of its own
               (9302), measured only to report
  --slurs      only melodies of one voice in one track whose slurred notes
               are held a little into the next note, as keyboard parts and
               sequencers write them: 5 to 100 ticks of 480 (at most half
               the next note, never into a note of the same key), on a few
               notes or on every note; each drawn
               melody is written with every other note held its full value
               (_g100) and nine tenths of it (_g90), at 96 to 960 ticks a
               quarter. With --seed N drawn from N; with --held-out from the
               sequence of its own (9411), measured only to report
"""
import json
import os
import random
import sys
from fractions import Fraction as F

import mido

TICKS = 480
T = F(1, 3)


def write(out, name, numerator, denominator, bpm, parts, gate=1.0, programs=None, ticks=TICKS, one_track=False,
          held=None):
    """parts: lists of (start, length, key) in quarter notes (Fractions).
    With one_track the parts are voices of one track on one channel. held:
    {(part, note index): quarters} of notes held that long past their
    value, whatever the gate (slurs played legato)."""
    mid = mido.MidiFile(type=1, ticks_per_beat=ticks)
    meta = mido.MidiTrack()
    meta.append(mido.MetaMessage("time_signature", numerator=numerator, denominator=denominator, time=0))
    meta.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(bpm), time=0))
    mid.tracks.append(meta)
    held = held or {}
    lengths = [[length * F(gate) + held.get((p, i), 0) for i, (_, length, _) in enumerate(notes)]
               for p, notes in enumerate(parts)]
    played = [[(s, l, k) for (s, _, k), l in zip(notes, ls)] for notes, ls in zip(parts, lengths)]
    tracks = [[n for notes in played for n in notes]] if one_track else played
    for channel, notes in enumerate(tracks):
        events = []
        for start, length, key in notes:
            on = round(start * ticks)
            off = round((start + length) * ticks)
            events.append((on, 1, mido.Message("note_on", channel=channel, note=key, velocity=80)))
            events.append((off, 0, mido.Message("note_off", channel=channel, note=key, velocity=0)))
        events.sort(key=lambda e: (e[0], e[1]))
        track = mido.MidiTrack()
        program = (programs or [0] * len(tracks))[channel]
        track.append(mido.Message("program_change", channel=channel, program=program, time=0))
        now = 0
        for tick, _, message in events:
            track.append(message.copy(time=tick - now))
            now = tick
        mid.tracks.append(track)
    mid.save(os.path.join(out, name + ".mid"))
    truth = {"numerator": numerator, "denominator": denominator, "bpm": bpm,
             "notes": [[float(s), float(l), k, p] for p, notes in enumerate(parts) for s, l, k in notes]}
    with open(os.path.join(out, name + ".truth.json"), "w") as f:
        json.dump(truth, f)


def line(rhythm, keys, bar_length, start=F(0)):
    """Notes of a rhythm given bar by bar as lists of (length, is_rest) in
    quarters; the keys are used in turn."""
    out = []
    pos = F(start)
    k = 0
    for bar in rhythm:
        assert sum(F(l) for l, _ in bar) == bar_length, bar
        for length, rest in bar:
            length = F(length)
            if not rest:
                out.append((pos, length, keys[k % len(keys)]))
                k += 1
            pos += length
    return out


def tied_line(events, keys):
    """Notes of (start, length) in quarters, which may cross barlines."""
    return [(F(s), F(l), keys[i % len(keys)]) for i, (s, l) in enumerate(events)]


MELODY = [72, 74, 76, 77, 79, 81, 79, 77, 76, 74, 72, 71, 69, 71]
MINOR = [69, 71, 72, 74, 76, 77, 76, 74, 72, 71, 69, 68]
BASS = [48, 43, 45, 41, 43, 36, 40, 38]
H = F(1, 2)
Q = F(1, 4)


def fixed(out):
    # Syncopations in 4/4: a dotted quarter on beat 2, eighths tied over the
    # beat, an entry after an eighth rest.
    sync = [[(1, 0), (F(3, 2), 0), (H, 0), (1, 0)],
            [(H, 0), (1, 0), (H, 0), (1, 0), (1, 0)],
            [(H, 1), (H, 0), (H, 0), (H, 0), (F(3, 2), 0), (H, 0)],
            [(1, 0), (H, 0), (1, 0), (H, 0), (1, 0)],
            [(F(3, 2), 0), (F(3, 2), 0), (1, 0)],
            [(H, 0), (F(3, 2), 0), (H, 0), (F(3, 2), 0)],
            [(1, 1), (H, 0), (1, 0), (H, 0), (1, 0)],
            [(4, 0)]]
    write(out, "syncopated_44_96", 4, 4, 96, [line(sync, MELODY, 4)])

    # Dotted values in 3/4: dotted quarter and eighth, dotted eighth and
    # sixteenth, a dotted half.
    dotted = [[(F(3, 2), 0), (H, 0), (1, 0)],
              [(F(3, 4), 0), (Q, 0), (F(3, 4), 0), (Q, 0), (1, 0)],
              [(3, 0)],
              [(1, 0), (F(3, 2), 0), (H, 0)],
              [(H, 0), (1, 0), (H, 0), (1, 0)],
              [(2, 0), (1, 0)],
              [(F(3, 4), 0), (Q, 0), (2, 0)],
              [(3, 0)]]
    write(out, "dotted_34_84", 3, 4, 84, [line(dotted, MINOR, 3)])

    # Notes held over the barline (written tied): starting on beat 4 for
    # two beats, on the last eighth for a quarter, a whole note from beat 3.
    ties = [(0, 1), (1, 1), (2, 1), (3, 2), (5, 1), (6, H), (F(13, 2), 1), (F(15, 2), 1), (F(17, 2), H),
            (9, 1), (10, 4), (14, 1), (15, F(3, 2)), (F(33, 2), H), (17, 1), (18, 2), (20, 4)]
    write(out, "ties_44_110", 4, 4, 110, [tied_line(ties, MELODY)])

    # Eighth triplets and quarter triplets beside eighths.
    trip = [[(1, 0), (T, 0), (T, 0), (T, 0), (2, 0)],
            [(T, 0), (T, 0), (T, 0), (H, 0), (H, 0), (1, 0), (1, 0)],
            [(2 * T, 0), (2 * T, 0), (2 * T, 0), (1, 0), (1, 0)],
            [(1, 0), (T, 0), (T, 0), (T, 0), (T, 0), (T, 0), (T, 0), (1, 0)],
            [(H, 0), (H, 0), (T, 0), (T, 0), (T, 0), (2, 0)],
            [(4, 0)]]
    write(out, "triplets_44_88", 4, 4, 88, [line(trip, MELODY, 4)])

    # Sixteenth syncopations: sixteenth-eighth-sixteenth, dotted eighths
    # across the beat.
    six = [[(Q, 0), (H, 0), (Q, 0), (1, 0), (Q, 0), (Q, 0), (H, 0), (1, 0)],
           [(F(3, 4), 0), (F(3, 4), 0), (H, 0), (2, 0)],
           [(H, 0), (Q, 0), (Q, 0), (Q, 0), (H, 0), (Q, 0), (2, 0)],
           [(F(3, 4), 0), (Q, 0), (F(3, 4), 0), (Q, 0), (1, 0), (1, 1)],
           [(Q, 1), (F(3, 4), 0), (Q, 0), (F(3, 4), 0), (2, 0)],
           [(4, 0)]]
    write(out, "sixteenths_44_76", 4, 4, 76, [line(six, MELODY, 4)])

    # 6/8 with dotted quarters, a quarter-eighth swing and sixteenths.
    comp = [[(F(3, 2), 0), (1, 0), (H, 0)],
            [(H, 0), (1, 0), (F(3, 2), 0)],
            [(F(3, 4), 0), (Q, 0), (H, 0), (F(3, 2), 0)],
            [(H, 0), (H, 0), (H, 0), (H, 0), (H, 0), (H, 0)],
            [(1, 0), (H, 0), (H, 1), (1, 0)],
            [(3, 0)]]
    write(out, "compound_68_120", 6, 8, 120, [line(comp, MINOR, 3)])

    # A syncopated melody over a bass in quarters and halves, two tracks.
    bass = [[(2, 0), (2, 0)], [(1, 0), (1, 0), (2, 0)], [(2, 0), (1, 0), (1, 0)], [(4, 0)]] * 2
    write(out, "melody_bass_44_100", 4, 4, 100, [line(sync, MELODY, 4), line(bass, BASS, 4)],
          programs=[73, 32])

    # The same melody over a walking bass in eighths and quarters in 3/4,
    # played a little detached (note-offs at 90 % of the value).
    bass3 = [[(1, 0), (1, 0), (1, 0)], [(H, 0), (H, 0), (1, 0), (1, 0)], [(2, 0), (1, 0)], [(3, 0)]] * 2
    write(out, "melody_bass_34_detached", 3, 4, 92, [line(dotted, MINOR, 3), line(bass3, BASS, 3)], gate=0.9,
          programs=[40, 42])

    # A piece that starts on the last beat: an upbeat quarter, then bars.
    upbeat = [(3, 1)] + [(4 + s, l) for s, l in [(0, F(3, 2)), (F(3, 2), H), (2, 1), (3, 1), (4, 2), (6, 1), (7, 1),
                                                  (8, H), (F(17, 2), H), (9, 1), (10, 2), (12, 3)]]
    write(out, "upbeat_44_104", 4, 4, 104, [tied_line(upbeat, MELODY)])


def random_rhythm(rng, bars, metre):
    """Bars of a rhythm drawn from cells that start off the beat as often as on."""
    cells44 = [[(1, 0)], [(H, 0), (H, 0)], [(F(3, 2), 0), (H, 0)], [(H, 0), (1, 0), (H, 0)],
               [(H, 1), (H, 0)], [(F(3, 4), 0), (Q, 0)], [(Q, 0), (H, 0), (Q, 0)], [(2, 0)],
               [(T, 0), (T, 0), (T, 0)], [(H, 0), (F(3, 2), 0)], [(Q, 0), (Q, 0), (H, 0)], [(3, 0)]]
    cells68 = [[(F(3, 2), 0)], [(1, 0), (H, 0)], [(H, 0), (1, 0)], [(H, 0), (H, 0), (H, 0)],
               [(F(3, 4), 0), (Q, 0), (H, 0)], [(H, 1), (1, 0)], [(3, 0)]]
    numerator, denominator = metre
    bar_length = F(numerator * 4, denominator)
    cells = cells68 if denominator == 8 else cells44
    out = []
    for b in range(bars):
        if b == bars - 1:
            out.append([(bar_length, 0)])
            continue
        bar = []
        left = bar_length
        while left > 0:
            choice = [c for c in cells if sum(F(l) for l, _ in c) <= left]
            cell = rng.choice(choice)
            bar += cell
            left -= sum(F(l) for l, _ in cell)
        if b == 0 and bar[0][1]:
            bar[0] = (bar[0][0], 0)
        out.append(bar)
    return out


def melody_keys(rng):
    """A walk of 200 pitches, mostly by steps, between C4 and D6."""
    keys = []
    pitch = rng.randint(64, 76)
    for _ in range(200):
        pitch = min(86, max(60, pitch + rng.choice([-4, -3, -2, -1, 1, 2, 3, 5])))
        keys.append(pitch)
    return keys


def drawn(out, seed, metres=((4, 4), (3, 4), (4, 4), (6, 8), (2, 4), (4, 4)), varied=False):
    rng = random.Random(seed)
    for i, metre in enumerate(metres):
        bpm = rng.choice(range(66, 150, 2))
        bars = rng.randint(8, 14)
        numerator, denominator = metre
        bar_length = F(numerator * 4, denominator)
        keys = melody_keys(rng)
        parts = [line(random_rhythm(rng, bars, metre), keys, bar_length)]
        if i % 2 == 1:
            bass = []
            for b in range(bars):
                beat = F(3, 2) if denominator == 8 else F(1)
                per_bar = int(bar_length / beat)
                if rng.random() < 0.5:
                    bass.append([(beat, 0)] * per_bar)
                else:
                    bass.append([(bar_length, 0)])
            parts.append(line(bass, [rng.randint(36, 50) for _ in range(64)], bar_length))
        ticks, gate = TICKS, 1.0
        if varied:
            ticks = rng.choice([96, 192, 384, 480, 960])
            gate = rng.choice([1.0, 1.0, 0.95, 0.9])
        write(out, f"drawn{i + 1}_{numerator}{denominator}_{bpm}", numerator, denominator, bpm, parts, gate=gate,
              ticks=ticks)


DETACHED_GATES = ((1.0, "g100"), (0.9, "g90"), (0.75, "g75"))
DETACHED_HELD_OUT_SEED = 9103


def with_ties(rng, notes, bar_length, share=0.3):
    """Some notes that end on a barline where the next note starts there
    are held into the next bar instead (the next note goes). Notes of a
    triplet are not tied over the barline."""
    out = []
    for start, length, key in notes:
        if out:
            s0, l0, k0 = out[-1]
            plain = F(l0).denominator % 3 != 0 and F(length).denominator % 3 != 0
            if plain and s0 + l0 == start and start % bar_length == 0 and start > 0 and rng.random() < share:
                out[-1] = (s0, l0 + length, k0)
                continue
        out.append((start, length, key))
    return out


def drawn_detached(out, seed, metres=((4, 4), (3, 4), (6, 8), (4, 4), (2, 4), (3, 4), (4, 4), (6, 8))):
    """Drawn pieces with pick-ups and notes held over the barline, each
    written with every note held its full value, 0.9 and 0.75 of it."""
    rng = random.Random(seed)
    for i, metre in enumerate(metres):
        bpm = rng.choice(range(66, 150, 2))
        bars = rng.randint(8, 12)
        numerator, denominator = metre
        bar_length = F(numerator * 4, denominator)
        beat = F(3, 2) if denominator == 8 else F(1)
        keys = melody_keys(rng)
        # A pick-up of an eighth, two eighths or a beat, after a rest that
        # fills the bar before the first downbeat; or none.
        lead = rng.choice([F(0), F(0), H, F(1), beat])
        rhythm = random_rhythm(rng, bars, metre)
        melody = line(rhythm, keys[1:], bar_length, start=bar_length if lead else F(0))
        if lead:
            pick = [(bar_length - lead, lead, keys[0])] if lead == H or rng.random() < 0.5 else \
                [(bar_length - lead + k * H, H, keys[k]) for k in range(int(lead / H))]
            melody = pick + melody
        melody = with_ties(rng, melody, bar_length)
        parts = [melody]
        if i % 2 == 1:
            bass = []
            for b in range(bars):
                per_bar = int(bar_length / beat)
                bass.append([(beat, 0)] * per_bar if rng.random() < 0.5 else [(bar_length, 0)])
            parts.append(line(bass, [rng.randint(36, 50) for _ in range(64)], bar_length,
                              start=bar_length if lead else F(0)))
        ticks = rng.choice([96, 192, 384, 480, 960])
        name = f"detached{i + 1}_{numerator}{denominator}_{bpm}" + (f"_pickup{float(lead):g}" if lead else "")
        for gate, suffix in DETACHED_GATES:
            write(out, f"{name}_{suffix}", numerator, denominator, bpm, parts, gate=gate, ticks=ticks)


TUPLETS_HELD_OUT_SEED = 9205
TUPLET_GATES = ((1.0, "g100"), (0.9, "g90"))


def tuplet_rhythm(rng, bars, numerator):
    """Bars of a rhythm in quarters of which about half the cells hold
    triplets: eighth triplets on a beat (a note of them silent at times),
    quarter triplets over two beats wherever two beats are left, beside
    dotted values, syncopations and eighth rests."""
    plain = [[(1, 0)], [(H, 0), (H, 0)], [(F(3, 2), 0), (H, 0)], [(H, 0), (1, 0), (H, 0)], [(H, 1), (H, 0)],
             [(F(3, 4), 0), (Q, 0)], [(2, 0)], [(Q, 0), (Q, 0), (H, 0)], [(H, 0), (F(3, 2), 0)]]
    triplets = [[(T, 0)] * 3, [(2 * T, 0), (T, 0)], [(T, 0), (2 * T, 0)], [(T, 0), (T, 0), (T, 1)],
                [(T, 0), (T, 1), (T, 0)], [(T, 1), (T, 0), (T, 0)], [(2 * T, 0)] * 3, [(4 * T, 0), (2 * T, 0)],
                [(2 * T, 0), (4 * T, 0)], [(2 * T, 0), (2 * T, 0), (2 * T, 1)], [(T, 0)] * 6]
    out = []
    for b in range(bars):
        if b == bars - 1:
            out.append([(F(numerator), 0)])
            continue
        bar = []
        left = F(numerator)
        while left > 0:
            cells = triplets if rng.random() < 0.5 else plain
            choice = [c for c in cells if sum(F(l) for l, _ in c) <= left]
            if not choice:
                choice = [c for c in plain if sum(F(l) for l, _ in c) <= left]
            cell = rng.choice(choice)
            bar += cell
            left -= sum(F(l) for l, _ in cell)
        if b == 0 and bar[0][1]:
            bar[0] = (bar[0][0], 0)
        out.append(bar)
    return out


def tuplets_fixed(out):
    """Triplet cases the drawn pieces may miss: quarter triplets from beat 2
    of 4/4 and of 3/4 and over a bar of 2/4, an eighth triplet after a
    dotted quarter, and triplets whose last note is silent."""
    mel = MELODY
    t44 = [[(1, 0), (2 * T, 0), (2 * T, 0), (2 * T, 0), (1, 0)],
           [(F(3, 2), 0), (H, 0), (T, 0), (T, 0), (T, 0), (H, 0), (H, 0)],
           [(H, 0), (1, 0), (H, 0), (2 * T, 0), (2 * T, 0), (2 * T, 0)],
           [(T, 0), (T, 0), (T, 1), (1, 0), (2 * T, 0), (4 * T, 0)],
           [(4, 0)]]
    t34 = [[(1, 0), (2 * T, 0), (2 * T, 0), (2 * T, 0)],
           [(T, 0), (T, 0), (T, 0), (F(3, 2), 0), (H, 0)],
           [(H, 1), (H, 0), (T, 0), (T, 1), (T, 0), (1, 0)],
           [(3, 0)]]
    t24 = [[(2 * T, 0), (2 * T, 0), (2 * T, 0)],
           [(T, 0), (T, 0), (T, 0), (H, 0), (H, 0)],
           [(F(3, 4), 0), (Q, 0), (T, 0), (2 * T, 0)],
           [(2, 0)]]
    for gate, suffix in TUPLET_GATES:
        write(out, f"tuplets_fixed_44_84_{suffix}", 4, 4, 84, [line(t44, mel, 4)], gate=gate)
        write(out, f"tuplets_fixed_34_108_{suffix}", 3, 4, 108, [line(t34, MINOR, 3)], gate=gate)
        write(out, f"tuplets_fixed_24_96_{suffix}", 2, 4, 96, [line(t24, mel, 2)], gate=gate)


def drawn_tuplets(out, seed, metres=((4, 4), (3, 4), (2, 4), (4, 4), (3, 4), (4, 4))):
    rng = random.Random(seed)
    for i, (numerator, denominator) in enumerate(metres):
        bpm = rng.choice(range(66, 132, 2))
        bars = rng.randint(6, 10)
        keys = melody_keys(rng)
        parts = [line(tuplet_rhythm(rng, bars, numerator), keys, F(numerator))]
        ticks = rng.choice([96, 192, 384, 480, 960])
        for gate, suffix in TUPLET_GATES:
            write(out, f"tuplets{i + 1}_{numerator}{denominator}_{bpm}_{suffix}", numerator, denominator, bpm, parts,
                  gate=gate, ticks=ticks)


VOICES_HELD_OUT_SEED = 9302
VOICE_GATES = ((1.0, "g100"), (0.92, "g92"), (0.8, "g80"))
# Ticks a quarter that hold a triplet, and ticks that round its times.
VOICE_TICKS = ((96, 120, 192, 384, 480, 960), (100, 128, 250))
# Instruments of one staff: trumpet, horn, clarinet, violin, alto saxophone.
VOICE_PROGRAMS = (56, 60, 71, 40, 65)


def voices_fixed(out):
    """Two voices of a trumpet part at 96 on one staff: quarters and, in
    bars 2 and 3, triplet eighths on beats 2 and 4 over eighths, quarters
    and halves entering in the middle of the upper notes."""
    e, t = H, T
    upper = [(1, 72), (1, 74), (1, 76), (1, 77), (1, 79), (t, 77), (t, 76), (t, 74), (1, 76), (t, 77), (t, 79),
             (t, 81), (1, 79), (t, 77), (t, 76), (t, 0), (1, 74), (t, 76), (t, 77), (t, 79), (4, 77)]
    lower = [(e, 60), (2, 62), (1, 64), (e, 65), (1, 64), (e, 62), (1, 60), (e, 62), (1, 64), (1, 62), (e, 60),
             (F(3, 2), 59), (1, 60), (4, 60)]

    def voice(notes):
        pos, out_notes = F(0), []
        for length, key in notes:
            if key:
                out_notes.append((pos, F(length), key))
            pos += F(length)
        return out_notes

    for gate, suffix in VOICE_GATES:
        for ticks in (480, 128, 100):
            write(out, f"voices_trumpet_44_96_t{ticks}_{suffix}", 4, 4, 96, [voice(upper), voice(lower)], gate=gate,
                  programs=[56], ticks=ticks, one_track=True)


def voice_bars(rng, bars, beats, cells):
    """Bars of (length, is_rest) drawn from cells of whole beats."""
    out = []
    for b in range(bars):
        if b == bars - 1:
            out.append([(F(beats), 0)])
            continue
        bar, left = [], F(beats)
        while left > 0:
            cell = rng.choice([c for c in cells if sum(F(l) for l, _ in c) <= left])
            bar += cell
            left -= sum(F(l) for l, _ in cell)
        if b == 0 and bar[0][1]:
            bar[0] = (bar[0][0], 0)
        out.append(bar)
    return out


def drawn_voices(out, seed, metres=(4, 3, 4, 2, 4, 3, 4, 2)):
    """Two voices on one staff of one track: an upper voice of quarters,
    eighths, dotted values and eighth triplets, a lower voice of halves,
    quarters and eighths that enters off the beat under the upper notes;
    each written with every note held its full value, 92 % and 80 % of it."""
    rng = random.Random(seed)
    upper_cells = [[(1, 0)], [(H, 0), (H, 0)], [(T, 0), (T, 0), (T, 0)], [(2 * T, 0), (T, 0)], [(2, 0)],
                   [(F(3, 2), 0), (H, 0)], [(H, 0), (1, 0), (H, 0)], [(Q, 0), (Q, 0), (H, 0)], [(T, 0), (T, 0), (T, 1)]]
    lower_cells = [[(2, 0)], [(1, 0)], [(H, 0), (H, 0)], [(H, 0), (1, 0), (H, 0)], [(H, 1), (H, 0)],
                   [(F(3, 2), 0), (H, 0)], [(H, 0), (F(3, 2), 0)], [(3, 0)], [(H, 1), (F(3, 2), 0)]]
    for i, beats in enumerate(metres):
        bpm = rng.choice(range(72, 134, 2))
        bars = rng.randint(6, 10)
        top, bottom = [], []
        pitch = rng.randint(72, 79)
        for _ in range(200):
            pitch = min(84, max(70, pitch + rng.choice([-3, -2, -1, 1, 2, 3])))
            top.append(pitch)
        pitch = rng.randint(57, 62)
        for _ in range(200):
            pitch = min(65, max(53, pitch + rng.choice([-4, -2, -1, 1, 2, 3])))
            bottom.append(pitch)
        parts = [line(voice_bars(rng, bars, beats, upper_cells), top, F(beats)),
                 line(voice_bars(rng, bars, beats, lower_cells), bottom, F(beats))]
        ticks = rng.choice(VOICE_TICKS[i % 2])
        program = rng.choice(VOICE_PROGRAMS)
        for gate, suffix in VOICE_GATES:
            write(out, f"voices{i + 1}_{beats}4_{bpm}_t{ticks}_{suffix}", beats, 4, bpm, parts, gate=gate,
                  programs=[program], ticks=ticks, one_track=True)


SLURS_HELD_OUT_SEED = 9411
SLUR_GATES = ((1.0, "g100"), (0.9, "g90"))


def drawn_slurs(out, seed, metres=((4, 4), (3, 4), (6, 8), (4, 4), (2, 4), (4, 4), (3, 4), (6, 8))):
    """Melodies of one voice whose slurred notes are held a little into the
    next note: by 5 to 100 ticks of 480 (at most half the next note), on a
    few notes or on every note."""
    rng = random.Random(seed)
    for i, metre in enumerate(metres):
        bpm = rng.choice(range(66, 150, 2))
        bars = rng.randint(8, 12)
        numerator, denominator = metre
        bar_length = F(numerator * 4, denominator)
        keys = melody_keys(rng)
        melody = line(random_rhythm(rng, bars, metre), keys, bar_length)
        overlap = F(rng.choice([5, 10, 30, 60, 100]), 480)
        every = rng.random() < 0.4
        held = {}
        for k in range(len(melody) - 1):
            (s0, l0, k0), (s1, l1, k1) = melody[k], melody[k + 1]
            # A key cannot be held into its own next note.
            if s0 + l0 == s1 and k0 != k1 and (every or rng.random() < 0.25):
                held[(0, k)] = min(overlap, l1 / 2)
        ticks = rng.choice([96, 192, 384, 480, 960])
        name = f"slurs{i + 1}_{numerator}{denominator}_{bpm}_t{ticks}_o{overlap.numerator * 480 // overlap.denominator}" \
            + ("_every" if every else "")
        for gate, suffix in SLUR_GATES:
            write(out, f"{name}_{suffix}", numerator, denominator, bpm, [melody], gate=gate, programs=[73],
                  ticks=ticks, held=held)


def main():
    args = sys.argv[1:]
    seed = 9001
    held_out = False
    detached = "--detached" in args
    tuplets = "--tuplets" in args
    voices = "--voices" in args
    slurs = "--slurs" in args
    args = [a for a in args if a not in ("--detached", "--tuplets", "--voices", "--slurs")]
    if detached + tuplets + voices + slurs > 1:
        sys.stderr.write(__doc__)
        return 2
    if len(args) == 3 and args[0] == "--seed" and args[1].isdigit() and int(args[1]) not in (
            9002, DETACHED_HELD_OUT_SEED, TUPLETS_HELD_OUT_SEED, VOICES_HELD_OUT_SEED, SLURS_HELD_OUT_SEED):
        seed = int(args[1])
        args = args[2:]
    elif len(args) == 2 and args[0] == "--held-out":
        held_out = True
        args = args[1:]
    if len(args) != 1 or args[0].startswith("-"):
        sys.stderr.write(__doc__)
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)
    if detached:
        drawn_detached(out, DETACHED_HELD_OUT_SEED if held_out else seed)
    elif voices:
        if not held_out and seed == 9001:
            voices_fixed(out)
        drawn_voices(out, VOICES_HELD_OUT_SEED if held_out else seed)
    elif slurs:
        drawn_slurs(out, SLURS_HELD_OUT_SEED if held_out else seed)
    elif tuplets:
        if not held_out and seed == 9001:
            tuplets_fixed(out)
        drawn_tuplets(out, TUPLETS_HELD_OUT_SEED if held_out else seed)
    elif held_out:
        drawn(out, 9002, [(4, 4), (3, 4), (2, 4), (6, 8), (4, 4), (3, 4), (4, 4), (6, 8), (2, 4), (4, 4), (3, 4),
                          (4, 4)], varied=True)
    else:
        fixed(out)
        drawn(out, seed)
    print(f"midi_score_set: {len([n for n in os.listdir(out) if n.endswith('.mid')])} files in {out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
