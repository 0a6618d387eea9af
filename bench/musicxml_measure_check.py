#!/usr/bin/python3
"""Checks the measures of the MusicXML files the program exports. Every
Standard MIDI File of the MIDI score set (bench/midi_score_set.py: its tuning
files, its held-out files and its detached and triplet variants, tuning and
held-out), of a set of its own with triplets, tuplets left unfinished and
pick-ups of several lengths (one that fills the first system by itself), and
of a set of two-voice brass parts (trumpet, trombone, tuba, horn: a voice of
a half, an eighth and a run of sixteenths and thirty-seconds ending in a
triplet over a voice of a half, rests and short notes, and drawn dense
rhythms of both voices with thirty-seconds and triplets, each part on one
track or on two tracks of one channel) is opened by bench's transcribe tool
through the program's own road, the score is created and exported as
MusicXML. The set of its own and the brass set are also played through
FluidSynth (TimGM6mb) and opened as wave files, the audio road, which finds
short pick-ups itself: the set of its own as a flute, the brass parts as
their own instrument (one line) and as a piano (the program's default, two
staves of voices). Each export is checked:

  voices     every note and rest carries its <voice>; in every measure each
             voice's notes, rests and forwards follow one another from the
             measure's start without gap or overlap and fill the time
             signature; a first measure marked implicit that is shorter
             than the time signature (a pick-up) is allowed when all its
             voices end together
  values     (the MIDI sets, whose files hold their notes' written values)
             every note of the file is found in the export where it
             starts, with its pitch; its written length (tied pieces
             together) is the file's, and it carries a tuplet mark exactly
             when its start or length lies off the plain binary grid (a
             triplet note): a plain note of one voice is not written as a
             tuplet because the other voice plays one
  dtd        xmllint validates the file against the MusicXML DTD
             (build/third_party/musicxml-dtd, fetched by
             scripts/fetch-musicxml-dtd; a catalog written into OUT_DIR
             resolves the files' DOCTYPE to it) without a message
  musescore  MuseScore 3 (mscore3) converts the file without a message
             (anything besides its "convert ... success!" lines)

Per file the faults found are listed; the totals close the report. Figures
are reported, never asserted. Checks whose tool is missing are reported as
skipped.

With --brass-seeds FIRST-LAST only the MIDI files of the two-voice brass
set are checked: its fixed parts once and its drawn parts drawn anew with
each seed from FIRST to LAST (those of the full run are seed 9301), so that
figures can be taken on parts no rule was tuned on. With --ticks N the brass
set's files are written at N ticks a quarter note (480 otherwise): at ticks
that do not divide a quarter into thirty-second triplets (100, 128) every
triplet's times are rounded to the file's ticks.

Usage: musicxml_measure_check.py [--jobs N] [--brass-seeds FIRST-LAST] [--ticks N] BUILD_DIR OUT_DIR
"""
import concurrent.futures
import glob
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from fractions import Fraction as F

import mido

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import midi_score_set as sets  # noqa: E402

T = F(1, 3)
H = F(1, 2)
Q = F(1, 4)


def extra_set(out):
    """Triplets (complete and unfinished), other tuplets and pick-ups (one of
    them filling the first system by itself)."""
    os.makedirs(out, exist_ok=True)
    mel = sets.MELODY
    # Quarter-note triplets followed by eighths and by quarters, triplets
    # across the half bar, and eighth triplets at every beat.
    qt = [[(2 * T, 0), (2 * T, 0), (2 * T, 0), (H, 0), (H, 0), (1, 0)],
          [(1, 0), (2 * T, 0), (2 * T, 0), (2 * T, 0), (1, 0)],
          [(2 * T, 0), (2 * T, 0), (2 * T, 0), (2 * T, 0), (2 * T, 0), (2 * T, 0)],
          [(T, 0), (T, 0), (T, 0), (T, 0), (T, 0), (T, 0), (T, 0), (T, 0), (T, 0), (T, 0), (T, 0), (T, 0)],
          [(2 * T, 0), (2 * T, 0), (2 * T, 0), (Q, 0), (Q, 0), (H, 0), (1, 0)],
          [(4, 0)]]
    sets.write(out, "quarter_triplets_44_80", 4, 4, 80, [sets.line(qt, mel, 4)])
    # A triplet group of which only the first notes sound, the rest of the
    # group silent (an incomplete group), and a triplet rest inside one.
    inc = [[(T, 0), (T, 0), (T, 1), (1, 0), (2, 0)],
           [(T, 0), (2 * T, 1), (1, 0), (T, 0), (T, 1), (T, 0), (1, 0)],
           [(2 * T, 0), (4 * T, 1), (2, 0)],
           [(1, 0), (T, 0), (T, 1), (T, 1), (2, 0)],
           [(4, 0)]]
    sets.write(out, "unfinished_triplets_44_92", 4, 4, 92, [sets.line(inc, mel, 4)])
    # Triplets in 3/4 and 6/8 duplets' neighbours: eighth triplets against
    # dotted values.
    t34 = [[(T, 0), (T, 0), (T, 0), (F(3, 2), 0), (H, 0)],
           [(2 * T, 0), (2 * T, 0), (2 * T, 0), (1, 0)],
           [(1, 0), (1, 0), (T, 0), (T, 0), (T, 0)],
           [(3, 0)]]
    sets.write(out, "triplets_34_100", 3, 4, 100, [sets.line(t34, sets.MINOR, 3)])
    # Quintuplets and sextuplets of sixteenths.
    five = F(1, 5)
    six = F(1, 6)
    tup = [[(five, 0)] * 5 + [(1, 0), (2, 0)],
           [(six, 0)] * 6 + [(1, 0), (H, 0), (H, 0), (1, 0)],
           [(4, 0)]]
    sets.write(out, "quintuplets_44_72", 4, 4, 72, [sets.line(tup, mel, 4)])
    # Pick-ups: an eighth, a dotted quarter, three beats of 4/4, two beats of
    # 3/4, an eighth in 6/8, and a pick-up over a bass that starts on the
    # downbeat.
    body44 = [(0, 1), (1, 1), (2, H), (F(5, 2), H), (3, 1), (4, 2), (6, 2), (8, F(3, 2)), (F(19, 2), H), (10, 2),
              (12, 4)]
    for name, lead, bar, (num, den) in [("pickup_eighth_44_96", H, 4, (4, 4)),
                                        ("pickup_dotted_44_88", F(3, 2), 4, (4, 4)),
                                        ("pickup_three_beats_44_108", 3, 4, (4, 4)),
                                        ("pickup_two_beats_34_90", 2, 3, (3, 4))]:
        notes = []
        t = F(0)
        step = H if lead < 1 else 1
        while t < lead:
            notes.append((t, min(step, lead - t)))
            t += step
        notes += [(lead + s, l) for s, l in body44 if s + l <= 4 * bar]
        sets.write(out, name, num, den, 100 if den == 4 else 120, [sets.tied_line(notes, mel)])
    up68 = [(0, H)] + [(H + s, l) for s, l in [(0, F(3, 2)), (F(3, 2), 1), (F(5, 2), H), (3, 3), (6, F(3, 2)),
                                                (F(15, 2), F(3, 2)), (9, 3)]]
    sets.write(out, "pickup_eighth_68_116", 6, 8, 116, [sets.tied_line(up68, sets.MINOR)])
    bass = [(F(1) + s, 2) for s in range(0, 12, 2)]
    lead = [(0, 1)] + [(1 + s, l) for s, l in body44]
    sets.write(out, "pickup_over_bass_44_100", 4, 4, 100, [sets.tied_line(lead, mel), sets.tied_line(bass, sets.BASS)],
               programs=[73, 32])
    # Twenty thirty-seconds from the middle of the second beat (a pick-up of
    # three beats, which fills the first system by itself), then two bars
    # of eighths.
    run = [(F(3, 2) + i * F(1, 8), F(1, 8)) for i in range(20)] + [(4 + i * H, H) for i in range(16)] + [(12, 4)]
    sets.write(out, "pickup_filling_a_system_44_72", 4, 4, 72, [sets.tied_line(run, mel)])


# The brass instruments of the General MIDI programs, as the new-track page
# names them.
BRASS = {56: "Trumpet", 57: "Trombone", 58: "Tuba", 59: "Trumpet", 60: "Horn", 61: "Horn"}


def write_brass(out, name, numerator, bpm, upper, lower, program, tracks, ticks=sets.TICKS):
    """A two-voice brass part: both voices on one track, or on two tracks of
    one channel. The truth names the instrument the part is opened as on the
    audio road."""
    high = [79, 81, 83, 81, 79, 77, 76, 74, 72, 71, 72, 74, 76, 77]
    low = [53, 52, 50, 48, 50, 52, 55, 53]
    a = sets.line(upper, high, numerator)
    b = sets.line(lower, low, numerator)
    if tracks == 1:
        sets.write(out, name, numerator, 4, bpm, [sorted(a + b)], programs=[program], ticks=ticks)
    else:
        sets.write(out, name, numerator, 4, bpm, [a, b], programs=[program, program], ticks=ticks)
        path = os.path.join(out, name + ".mid")
        mid = mido.MidiFile(path)
        for track in mid.tracks:
            for i, message in enumerate(track):
                if hasattr(message, "channel"):
                    track[i] = message.copy(channel=0)
        mid.save(path)
    truth_path = os.path.join(out, name + ".truth.json")
    with open(truth_path) as f:
        truth = json.load(f)
    truth["instrument"] = BRASS[program]
    with open(truth_path, "w") as f:
        json.dump(truth, f)


def brass_bar(rng, length, cells):
    """A bar of cells of (length, is_rest) in quarters; a cell shorter than a
    beat stays within its beat, and a triplet starts on an eighth."""
    while True:
        bar, at = [], F(0)
        while at < length:
            fits = []
            for cell in cells:
                d = sum(l for l, _ in cell)
                if at + d > length or (d < 1 and int(at) != int(at + d - F(1, 1000))):
                    continue
                if any(l.denominator % 3 == 0 for l, _ in cell) and at.denominator not in (1, 2):
                    continue
                fits.append(cell)
            if not fits:
                break
            cell = rng.choice(fits)
            bar += cell
            at += sum(l for l, _ in cell)
        if at == length:
            return bar


def brass_set(out, seed=9301, with_fixed=True, ticks=sets.TICKS):
    """Two-voice brass parts. Fixed: four bars in 4/4, the middle two of
    which hold the upper voice's half, eighth and run of sixteenths and
    thirty-seconds ending in a triplet over the lower voice's half, two rests
    and short notes. Drawn: dense rhythms of both voices with thirty-seconds,
    eighth, sixteenth and thirty-second triplets and rests."""
    os.makedirs(out, exist_ok=True)
    W, E, S, X = F(2), F(1, 2), F(1, 4), F(1, 8)
    t16, t32 = F(1, 6), F(1, 12)
    fixed = {
        "a": ([(W, 0), (E, 0), (S, 0), (S, 0), (X, 0), (X, 0), (S, 0), (t16, 0), (t16, 0), (t16, 0)],
              [(W, 0), (E, 1), (1, 1), (t16, 0), (t16, 0), (t16, 0)]),
        "b": ([(W, 0), (E, 0), (X, 0), (X, 0), (S, 0), (S, 0), (S, 0), (t16, 0), (t16, 0), (t16, 0)],
              [(W, 0), (1, 1), (S, 1), (S, 0), (S, 0), (S, 0)]),
        "c": ([(W, 0), (E, 0), (X, 0), (X, 0), (S, 0), (S, 0), (S, 0), (t32, 0), (t32, 0), (t32, 0), (S, 0)],
              [(W, 0), (E, 1), (S, 1), (E, 0), (S, 0), (E, 0)]),
        "d": ([(W, 0), (E, 0), (S, 0), (X, 0), (X, 0), (T, 0), (T, 0), (T, 0)],
              [(W, 0), (1, 1), (S, 1), (S, 0), (X, 0), (X, 0), (S, 0)]),
    }
    for (key, (upper, lower)), program in zip(sorted(fixed.items()) if with_fixed else [], (56, 57, 60, 58)):
        for tracks in (1, 2):
            write_brass(out, f"brass_{key}_{'one' if tracks == 1 else 'two'}_track_44_72_p{program}", 4, 72,
                        [[(1, 0), (1, 0), (W, 0)], upper, upper, [(4, 0)]],
                        [[(W, 0), (W, 0)], lower, lower, [(4, 0)]], program, tracks, ticks)
    upper_cells = [[(W, 0)], [(1, 0)], [(E, 0)], [(E, 0), (E, 0)], [(S, 0)] * 4, [(S, 0), (S, 0)], [(X, 0)] * 2,
                   [(X, 0), (X, 0), (S, 0)], [(T, 0)] * 3, [(t16, 0)] * 3, [(t32, 0)] * 6, [(F(3, 4), 0), (S, 0)],
                   [(F(3, 8), 0), (X, 0)]]
    lower_cells = [[(W, 0)], [(1, 0)], [(1, 1)], [(E, 1)], [(S, 1)], [(E, 0)], [(S, 0), (S, 0)], [(X, 0)] * 2,
                   [(T, 0), (T, 1), (T, 0)], [(t16, 0)] * 3, [(E, 1), (S, 0), (S, 0)], [(S, 1), (S, 0), (X, 0), (X, 0)]]
    rng = random.Random(seed)
    for i in range(12):
        numerator = (4, 3, 4, 2)[i % 4]
        bpm = rng.choice(range(56, 96, 4))
        program = rng.choice(sorted(BRASS))
        bars = rng.randint(4, 7)
        upper = [brass_bar(rng, numerator, upper_cells) for _ in range(bars - 1)] + [[(F(numerator), 0)]]
        lower = [brass_bar(rng, numerator, lower_cells) for _ in range(bars - 1)] + [[(F(numerator), 0)]]
        for voice in (upper, lower):
            voice[0][0] = (voice[0][0][0], 0)
        tracks = 1 + i % 2
        write_brass(out, f"brass_drawn{i + 1}_{'one' if tracks == 1 else 'two'}_track_{numerator}4_{bpm}_p{program}",
                    numerator, bpm, upper, lower, program, tracks, ticks)


SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"


def audio_set(source, out, instrument=None):
    """A set played through FluidSynth into wave files, so that the scores
    come from the audio road (which finds short pick-ups by itself), opened
    as the instrument given (else as the truth names it, else a flute).
    False when FluidSynth or the SoundFont is missing."""
    if shutil.which("fluidsynth") is None or not os.path.exists(SOUNDFONT):
        return False
    os.makedirs(out, exist_ok=True)
    for mid in sorted(glob.glob(os.path.join(source, "*.mid"))):
        name = os.path.splitext(os.path.basename(mid))[0]
        subprocess.run(["fluidsynth", "-ni", "-g", "1.0", "-r", "44100", "-F", os.path.join(out, name + ".wav"),
                        SOUNDFONT, mid], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(os.path.join(source, name + ".truth.json")) as f:
            truth = json.load(f)
        if instrument:
            truth["instrument"] = instrument
        with open(os.path.join(out, name + ".truth.json"), "w") as f:
            json.dump(truth, f)
    return True


def transcribe(build, source, out):
    name, ext = os.path.splitext(os.path.basename(source))
    base = os.path.join(out, name)
    command = [os.path.join(build, "bin", "transcribe"), "--musicxml", base + ".xml"]
    if ext == ".wav":
        # The instrument the truth names (one line of a flute when it names
        # none), in the metre of the file it was played from.
        with open(os.path.join(out, name + ".truth.json")) as f:
            truth = json.load(f)
        command += ["--instrument", truth.get("instrument", "Flute"), "--time-signature",
                    f"{truth['numerator']}/{truth['denominator']}"]
    command.append(source)
    with open(base + ".log", "w") as log:
        r = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=log)
    return name, r.returncode


def measure_faults(path):
    """(measures checked, faults) of the voices of an exported file."""
    root = ET.parse(path).getroot()
    faults = []
    measures = 0
    for part in root.iter("part"):
        pid = part.get("id")
        divisions = None
        length = None
        first = True
        for measure in part.iter("measure"):
            measures += 1
            number = measure.get("number")
            where = f"{pid} m{number}"
            pickup = first and measure.get("implicit") == "yes"
            pos = F(0)
            longest = F(0)
            spans = {}  # voice -> list of (start, end)
            last_start = None
            for el in measure:
                if el.tag == "attributes":
                    d = el.findtext("divisions")
                    if d:
                        divisions = int(d)
                    beats, beat_type = el.findtext("time/beats"), el.findtext("time/beat-type")
                    if beats and beat_type:
                        length = F(4 * int(beats), int(beat_type))
                elif el.tag == "backup":
                    pos -= F(int(el.findtext("duration")), divisions)
                    if pos < 0:
                        faults.append(f"{where}: backup before the measure's start")
                elif el.tag == "forward":
                    dur = F(int(el.findtext("duration")), divisions)
                    voice = el.findtext("voice")
                    if voice:
                        spans.setdefault(voice, []).append((pos, pos + dur))
                    pos += dur
                elif el.tag == "note":
                    voice = el.findtext("voice")
                    kind = "rest" if el.find("rest") is not None else "note"
                    if voice is None:
                        faults.append(f"{where}: a {kind} without <voice>")
                        voice = "?"
                    if el.find("grace") is not None:
                        continue
                    dur = F(int(el.findtext("duration", "0")), divisions)
                    if el.find("chord") is not None:
                        if last_start is None:
                            faults.append(f"{where}: a chord note with no note before it")
                        continue
                    spans.setdefault(voice, []).append((pos, pos + dur))
                    last_start = pos
                    pos += dur
                longest = max(longest, pos)
            if length is None or divisions is None:
                faults.append(f"{where}: no time signature or divisions")
                continue
            if longest > length:
                faults.append(f"{where}: {longest} quarters in a measure of {length}")
            ends = set()
            for voice, s in sorted(spans.items()):
                s.sort()
                at = F(0)
                for a, b in s:
                    if a != at:
                        faults.append(f"{where} voice {voice}: {'gap' if a > at else 'overlap'} at {at}")
                        break
                    at = b
                ends.add(at)
                if at != length and not (pickup and at < length):
                    faults.append(f"{where} voice {voice}: {at} of {length} quarters")
            if pickup and len(ends) > 1:
                faults.append(f"{where}: the pick-up's voices end apart ({sorted(ends)})")
            first = False
    return measures, faults


STEPS = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def written_notes(path):
    """The notes of an exported file: {(start, sounding pitch): [length,
    tuplet marked]} in quarters from the first measure's start, the pieces
    of a tied note joined."""
    root = ET.parse(path).getroot()
    notes = {}
    for part in root.iter("part"):
        divisions = length = None
        transpose = 0
        start = F(0)
        first = True
        open_ties = {}  # (voice, pitch) -> key of the note a tie continues
        for measure in part.iter("measure"):
            pos = longest = last = F(0)
            for el in measure:
                if el.tag == "attributes":
                    if el.findtext("divisions"):
                        divisions = int(el.findtext("divisions"))
                    beats, beat_type = el.findtext("time/beats"), el.findtext("time/beat-type")
                    if beats and beat_type:
                        length = F(4 * int(beats), int(beat_type))
                    t = el.find("transpose")
                    if t is not None:
                        transpose = int(t.findtext("chromatic", "0")) + 12 * int(t.findtext("octave-change", "0"))
                elif el.tag == "backup":
                    pos -= F(int(el.findtext("duration")), divisions)
                elif el.tag == "forward":
                    pos += F(int(el.findtext("duration")), divisions)
                elif el.tag == "note" and el.find("grace") is None:
                    chord = el.find("chord") is not None
                    at = last if chord else pos
                    dur = F(int(el.findtext("duration", "0")), divisions)
                    p = el.find("pitch")
                    if p is not None:
                        pitch = (12 * (int(p.findtext("octave")) + 1) + STEPS[p.findtext("step")] +
                                 int(p.findtext("alter", "0")) + transpose)
                        ties = [t.get("type") for t in el.findall("tie")]
                        marked = el.find("time-modification") is not None
                        tied = (el.findtext("voice"), pitch)
                        key = open_ties.pop(tied, None) if "stop" in ties else None
                        if key is None or key not in notes:
                            key = (start + at, pitch)
                            notes[key] = [F(0), False]
                        notes[key][0] += dur
                        notes[key][1] = notes[key][1] or marked
                        if "start" in ties:
                            open_ties[tied] = key
                    if not chord:
                        last = pos
                        pos += dur
                longest = max(longest, pos)
            pickup = first and measure.get("implicit") == "yes"
            start += longest if pickup or length is None else length
            first = False
    return notes


def off_binary_grid(x):
    """Whether a time in quarters lies off the grid of halvings."""
    d = x.denominator
    while d % 2 == 0:
        d //= 2
    return d != 1


def value_faults(path, truth_path):
    """The notes of the truth written at another length or with a wrong
    tuplet mark, and those not found, as lines "kind: ..."."""
    with open(truth_path) as f:
        truth = json.load(f)
    wanted = [(F(s).limit_denominator(960), F(l).limit_denominator(960), k) for s, l, k, _ in truth["notes"]]
    written = written_notes(path)
    if not wanted or not written:
        return [f"missing: no notes {'written' if wanted else 'in the truth'}"]
    # A pick-up measure starts the export where the file's first note starts.
    offset = min(s for s, _, _ in wanted) - min(s for s, _ in written)
    faults = []
    for s, l, k in sorted(wanted):
        found = written.get((s - offset, k))
        if found is None:
            faults.append(f"missing: {k} at {s}")
            continue
        tuplet = off_binary_grid(s) or off_binary_grid(l)
        if found[1] != tuplet:
            faults.append(f"tuplet mark: {k} at {s} (length {l}) {'marked' if found[1] else 'not marked'}")
        if found[0] != l:
            faults.append(f"length: {k} at {s} written {found[0]}, not {l}")
    return faults


def dtd_catalog(dtd, out):
    """An XML catalog that resolves the DOCTYPE of the exports to the local
    DTD, so that xmllint validates offline against it."""
    path = os.path.join(out, "musicxml-catalog.xml")
    with open(path, "w") as f:
        f.write('<?xml version="1.0"?>\n'
                '<catalog xmlns="urn:oasis:names:tc:entity:xmlns:xml:catalog">\n'
                f'  <system systemId="http://www.musicxml.org/dtds/partwise.dtd" uri="file://{os.path.abspath(dtd)}"/>\n'
                '</catalog>\n')
    return path


def dtd_check(path, catalog):
    if catalog is None:
        return None
    env = dict(os.environ, XML_CATALOG_FILES=catalog)
    r = subprocess.run(["xmllint", "--noout", "--nonet", "--valid", path], capture_output=True, text=True, env=env)
    lines = [line for line in (r.stdout + r.stderr).splitlines() if line.strip()]
    if r.returncode != 0 and not lines:
        lines = [f"xmllint exited with {r.returncode}"]
    return lines


def musescore_check(path):
    if shutil.which("mscore3") is None:
        return None
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                   XDG_RUNTIME_DIR=home)
        target = os.path.join(home, "out.mscx")
        r = subprocess.run(["mscore3", "-o", target, path], capture_output=True, text=True, env=env, timeout=300)
        lines = [line.strip() for line in (r.stdout + r.stderr).splitlines() if line.strip()]
        expected = ("convert <", "to <", "... success!")
        messages = [line for line in lines if not line.startswith(expected)]
        if not os.path.exists(target):
            messages.append("no score written")
        return messages


def main():
    args = sys.argv[1:]
    jobs = 3
    seeds = None
    ticks = sets.TICKS
    while len(args) > 1 and args[0] in ("--jobs", "--brass-seeds", "--ticks"):
        if args[0] == "--jobs":
            jobs = max(1, int(args[1]))
        elif args[0] == "--ticks":
            ticks = int(args[1])
        else:
            first, _, last = args[1].partition("-")
            seeds = range(int(first), int(last or first) + 1)
        args = args[2:]
    if len(args) != 2:
        sys.stderr.write(__doc__)
        return 2
    build, out = args
    dtd = os.path.join(build, "third_party", "musicxml-dtd", "partwise.dtd")
    os.makedirs(out, exist_ok=True)
    catalog = dtd_catalog(dtd, out) if os.path.exists(dtd) and shutil.which("xmllint") else None
    sets_made = []
    # The fixed parts, the same for every seed, once.
    chosen = [(f"brass-{seed}", lambda d, seed=seed: brass_set(d, seed, seed == seeds[0], ticks)) for seed in seeds or []]
    for label, make in chosen or [("tune", lambda d: (sets.fixed(d), sets.drawn(d, 9001))),
                        ("held-out", lambda d: sets.drawn(d, 9002, [(4, 4), (3, 4), (2, 4), (6, 8), (4, 4), (3, 4),
                                                                    (4, 4), (6, 8), (2, 4), (4, 4), (3, 4), (4, 4)],
                                                          varied=True)),
                        ("detached", lambda d: sets.drawn_detached(d, 9001)),
                        ("detached-held-out", lambda d: sets.drawn_detached(d, sets.DETACHED_HELD_OUT_SEED)),
                        ("tuplets", lambda d: (sets.tuplets_fixed(d), sets.drawn_tuplets(d, 9001))),
                        ("tuplets-held-out", lambda d: sets.drawn_tuplets(d, sets.TUPLETS_HELD_OUT_SEED)),
                        ("extra", extra_set),
                        ("brass", lambda d: brass_set(d, ticks=ticks))]:
        d = os.path.join(out, label)
        os.makedirs(d, exist_ok=True)
        make(d)
        sets_made.append((label, d, ".mid"))
    skipped = set()
    for source, label, instrument in [] if seeds else [("extra", "extra-audio", None), ("brass", "brass-audio", None),
                                                       ("brass", "brass-audio-piano", "Piano")]:
        if audio_set(os.path.join(out, source), os.path.join(out, label), instrument):
            sets_made.append((label, os.path.join(out, label), ".wav"))
        else:
            skipped.add(f"{label} (no fluidsynth or no TimGM6mb SoundFont)")

    totals = {"files": 0, "measures": 0, "voice faults": 0, "files with voice faults": 0, "wrong tuplet marks": 0,
              "wrong lengths": 0, "notes not found": 0, "dtd messages": 0,
              "files failing dtd": 0, "musescore messages": 0, "files with musescore messages": 0,
              "not exported": 0}
    for label, d, ext in sets_made:
        names = sorted(os.path.splitext(os.path.basename(m))[0] for m in glob.glob(os.path.join(d, "*" + ext)))
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            list(pool.map(lambda n: transcribe(build, os.path.join(d, n + ext), d), names))

        def check(name):
            xml = os.path.join(d, name + ".xml")
            if not os.path.exists(xml):
                return name, None, None, None, None, None
            m, faults = measure_faults(xml)
            truth = os.path.join(d, name + ".truth.json")
            values = value_faults(xml, truth) if ext == ".mid" and os.path.exists(truth) else []
            return name, m, faults, values, dtd_check(xml, catalog), musescore_check(xml)

        print(f"== {label} ({len(names)} files)")
        with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
            for name, m, faults, values, dtd_lines, ms_lines in pool.map(check, names):
                totals["files"] += 1
                if m is None:
                    totals["not exported"] += 1
                    print(f"{name}: not exported (see {os.path.join(d, name + '.log')})")
                    continue
                totals["measures"] += m
                totals["voice faults"] += len(faults)
                totals["files with voice faults"] += bool(faults)
                for kind, total in (("tuplet mark", "wrong tuplet marks"), ("length", "wrong lengths"),
                                    ("missing", "notes not found")):
                    totals[total] += sum(v.startswith(kind + ":") for v in values)
                if dtd_lines is None:
                    skipped.add("dtd (no DTD or no xmllint)")
                else:
                    totals["dtd messages"] += len(dtd_lines)
                    totals["files failing dtd"] += bool(dtd_lines)
                if ms_lines is None:
                    skipped.add("musescore (no mscore3)")
                else:
                    totals["musescore messages"] += len(ms_lines)
                    totals["files with musescore messages"] += bool(ms_lines)
                state = "ok" if not faults and not values and not dtd_lines and not ms_lines else "FAULTS"
                print(f"{name:32} {m:4d} measures  {state}")
                for f in faults:
                    print(f"    voices: {f}")
                for v in values:
                    print(f"    values: {v}")
                for line in dtd_lines or []:
                    print(f"    dtd: {line}")
                for line in ms_lines or []:
                    print(f"    musescore: {line}")
    print("== totals")
    for k, v in totals.items():
        print(f"{k:30} {v}")
    for s in sorted(skipped):
        print(f"skipped: {s}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
