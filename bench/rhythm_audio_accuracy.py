#!/usr/bin/python3
"""Measures the written rhythm of melodies transcribed from audio against
the written truth of the audio rhythm set (bench/rhythm_audio_set.py).

Each <name>.wav is transcribed by bench's transcribe tool with the program's
default (harmonic-group) engine, or the one --engine names, through the
program's own road; the score is
created and exported as MusicXML. Per piece it reports

  tempo     the tempo the barlines give (quarters a minute) and the played one
  length    the written length (the rests and values from the first note to
            the last note's end, of the longest voice when the melody was
            written over two staves or voices) over the played one; the
            totals count those within 2 % and within 5 %
  values    played notes whose written value (the sum of their tied values)
            equals the played one; a played note is found again by its onset
            (within 80 ms; a transcribed note of its pitch, then a written
            one, before a nearer one)
  bars      the played barlines after the first downbeat (up to the last
            note) that a written barline meets within a tenth of a beat: a
            pick-up not found or a tempo off moves them all
  bars8     the same within 8 % of a bar
  grid      "ok" when the tempo is within 5 % of the played one and at
            least 90 % of the played barlines are met within 8 % of a bar;
            the totals count such pieces
  pitches   the written pitch sequence read back from the MusicXML (tied
            notes joined, in onset order): 1 - edit distance / played notes
  metre     the time signature of the exported score against the played one
  left out  transcribed notes that got no written value (not in the score);
            the totals also count the played notes whose every transcription
            within 80 ms was left out (the rest are extra notes)
  voices    the staves and voices the melody was written in; the totals
            count the pieces written over more than one

Each piece is opened with its instrument named as the user names it on the
new-track page (the name before the first '-' of the piece's name, through
INSTRUMENT_NAMES; an unknown one stays the document's default, Piano).

and the totals the issue asks for. Figures are reported, never asserted.

Usage: rhythm_audio_accuracy.py [--jobs N] [--engine E] [--time-signature] [--why] BUILD_DIR SET_DIR OUT_DIR
  --engine E         harmonic-groups (the program's default) or frequency-table
  --time-signature   tell the program each piece's time signature, as the
                     user does in the tempo and time-signature dialog
  --why              also count the unequal values by their likely cause,
                     read from the transcribed onsets and written values:
                       tempo        the piece's tempo is off by more than 5 %
                       no onset     no transcribed note within 80 ms
                       next onset   the next transcribed onset is more than a
                                    tenth of a beat off the played one, or
                                    has another pitch (a missed, extra or
                                    split note)
                       last note    the song's last note
                       end early    written shorter, with a rest after it
                                    (the note's end came before the next onset)
                       end late     written longer, the rest after it shorter
                       placement    the onsets are right, the grid choice is not
"""
import collections
import concurrent.futures
import glob
import json
import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from written_pitches import edit_distance, written_notes  # noqa: E402


def written_quarters(entries, bar=None):
    """Quarter notes of value entries 'code.dots@bar[/a:n][xN]' separated by spaces.
    With bar (quarters in a bar), a whole rest is a bar's rest: it fills the bar
    whatever its length (in 3/4 or 6/8 it lasts three quarters, not four)."""
    total = 0.0
    for e in entries.split():
        m = re.match(r"(\d+)\.(\d+)@(\d+)(?:/(\d+):(\d+))?(?:x(\d+))?", e)
        if not m:
            continue
        code, dots = int(m.group(1)), int(m.group(2))
        whole = 2.0 ** (code - 7) * (2.0 - 2.0 ** -dots)
        if m.group(4) and m.group(5) and int(m.group(4)) > 0:
            whole = whole * int(m.group(5)) / int(m.group(4))
        elif bar and code == 7 and dots == 0:
            whole = bar / 4.0
        if m.group(6):
            whole *= int(m.group(6))
        total += whole * 4.0
    return total


# The instrument chooser's name of each instrument of the set.
INSTRUMENT_NAMES = {
    "bass": "Bass Guitar",
    "cello": "Cello",
    "clarinet": "Clarinet",
    "flute": "Flute",
    "oboe": "Oboe",
    "piano": "Piano",
    "saxophone": "Alto Saxophone",
    "trumpet": "Trumpet",
    "viola": "Viola",
    "violin": "Violin",
    "voice": "Voice",
}


def transcribe(build, wav, out, metre, engine):
    name = os.path.splitext(os.path.basename(wav))[0]
    base = os.path.join(out, name)
    command = [os.path.join(build, "bin", "transcribe"), "--engine", engine, "--values", base + ".values.csv",
               "--bars", base + ".bars.csv", "--musicxml", base + ".xml"]
    instrument = INSTRUMENT_NAMES.get(name.split("-")[0])
    if instrument:
        command += ["--instrument", instrument]
    if metre:
        command += ["--time-signature", f"{metre[0]}/{metre[1]}"]
    command.append(wav)
    with open(base + ".log", "w") as log:
        r = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=log)
    return name, r.returncode


def measure(set_dir, out, name):
    with open(os.path.join(set_dir, name + ".truth.json")) as f:
        truth = json.load(f)
    base = os.path.join(out, name)
    rows = []
    if os.path.exists(base + ".values.csv"):
        with open(base + ".values.csv") as f:
            for line in f:
                parts = line.rstrip("\n").split(",")
                if len(parts) >= 4:
                    staff_voice = (int(parts[4]), int(parts[5])) if len(parts) >= 6 else (0, 0)
                    member = len(parts) >= 7 and parts[6] == "1"
                    rows.append((float(parts[0]), int(parts[1]), parts[2], parts[3], staff_voice, member))
    rows.sort()
    beat = 60.0 / truth["bpm"]
    notes = truth["notes"]
    played_length = notes[-1][0] + notes[-1][1] - notes[0][0]

    # Written length: the rests and values of each voice of each staff in
    # onset order, from the start of the score, less the rests before the
    # first note; a score whose melody went over two staves or voices is as
    # long as its longest voice (adding the voices would count its bars twice),
    # and a chord counts once.
    left_out = 0
    bar = truth["numerator"] * 4.0 / truth["denominator"]
    voices = collections.defaultdict(float)
    for _, _, rests, values, staff_voice, member in rows:
        value = written_quarters(values)
        if value <= 0.0:
            left_out += 1
        # A chord's later notes share its first note's time.
        if staff_voice[1] < 253 and not member:
            voices[staff_voice] += value + written_quarters(rests, bar)
    lead = next((written_quarters(r[2], bar) for r in rows if r[4][1] < 253), 0.0)
    written = max(voices.values(), default=0.0) - lead

    # Values: each played note found again by its onset; of the transcribed
    # notes within 80 ms, one of the played pitch first, then one that is
    # written (not a note the filter hides), then the nearest.
    used = set()
    equal = 0
    matched = []
    played_left_out = 0
    for start, length, pitch in notes:
        onset = (truth["lead"] + start) * beat
        best = None
        best_key = None
        for k, row in enumerate(rows):
            if k in used or abs(row[0] - onset) > 0.08:
                continue
            key = (row[1] != pitch, written_quarters(row[3]) <= 0.0, abs(row[0] - onset))
            if best is None or key < best_key:
                best, best_key = k, key
        matched.append(best)
        near = [row for row in rows if abs(row[0] - onset) <= 0.08]
        if near and all(written_quarters(row[3]) <= 0.0 for row in near):
            played_left_out += 1
        if best is None:
            continue
        used.add(best)
        if abs(written_quarters(rows[best][3]) - length) < 1e-6:
            equal += 1

    # Tempo from the barlines.
    tempo = 0.0
    ends = []
    if os.path.exists(base + ".bars.csv"):
        with open(base + ".bars.csv") as f:
            ends = [float(line.split(",")[0]) for line in f if line.strip()]
        if len(ends) >= 2:
            bar = statistics.median(b - a for a, b in zip(ends, ends[1:]))
            metre = (4, 4)
            xml_metre = score_metre(base + ".xml")
            if xml_metre:
                metre = xml_metre
            if bar > 0:
                tempo = metre[0] * 4.0 / metre[1] * 60.0 / bar

    # Barlines: the played downbeats after the first, up to the last note's
    # start, that a written barline meets within a tenth of a beat.
    bar_quarters = truth["numerator"] * 4.0 / truth["denominator"]
    downbeats = []
    k = 1
    while k * bar_quarters <= notes[-1][0] + 1e-9:
        downbeats.append((truth["lead"] + k * bar_quarters) * beat)
        k += 1
    barlines_met = sum(1 for d in downbeats if any(abs(e - d) <= 0.1 * beat for e in ends))
    barlines_met8 = sum(1 for d in downbeats if any(abs(e - d) <= 0.08 * bar_quarters * beat for e in ends))

    causes = collections.Counter()
    off_tempo = tempo <= 0.0 or abs(tempo / truth["bpm"] - 1.0) > 0.05
    for i, (start, length, pitch) in enumerate(notes):
        k = matched[i]
        if k is not None and abs(written_quarters(rows[k][3]) - length) < 1e-6:
            continue
        causes[unequal_cause(notes, rows, i, k, beat, off_tempo)] += 1

    pitches = 0.0
    if os.path.exists(base + ".xml"):
        try:
            sequence = [pitch for _, pitch in written_notes(base + ".xml")]
        except Exception:  # an unreadable export writes no pitches
            sequence = []
        played = [pitch for _, _, pitch in notes]
        pitches = 1.0 - edit_distance(played, sequence) / max(1, len(played))

    return {
        "barlines": (barlines_met, len(downbeats)),
        "barlines8": (barlines_met8, len(downbeats)),
        "pitches": pitches,
        "causes": causes,
        "name": name,
        "bpm": truth["bpm"],
        "tempo": tempo,
        "length": written / played_length if played_length > 0 else 0.0,
        "notes": len(notes),
        "equal": equal,
        "metre": score_metre(base + ".xml"),
        "truth_metre": (truth["numerator"], truth["denominator"]),
        "transcribed": len(rows),
        "left_out": left_out,
        "played_left_out": played_left_out,
        "sound_tempo": score_tempo(base + ".xml"),
        "voices": len({row[4] for row in rows if row[4][1] < 253}),
    }


def unequal_cause(notes, rows, i, k, beat, off_tempo):
    """The likely cause of played note i's unequal value (see --why); k is its
    transcribed row or None."""
    if off_tempo:
        return "tempo"
    if k is None:
        return "no onset"
    if i + 1 == len(notes):
        return "last note"
    start, length, _ = notes[i]
    played_step = notes[i + 1][0] - start
    if k + 1 >= len(rows):
        return "next onset"
    step = (rows[k + 1][0] - rows[k][0]) / beat
    if abs(step - played_step) > 0.1 or rows[k + 1][1] != notes[i + 1][2]:
        return "next onset"
    written = written_quarters(rows[k][3])
    rest_after = written_quarters(rows[k + 1][2])
    if written < length and rest_after > 0.0:
        return "end early"
    if written > length and rest_after < played_step - length - 1e-6:
        return "end late"
    return "placement"


def score_metre(xml):
    if not os.path.exists(xml):
        return None
    text = open(xml, encoding="utf-8", errors="replace").read()
    beats = re.search(r"<beats>(\d+)</beats>", text)
    beat_type = re.search(r"<beat-type>(\d+)</beat-type>", text)
    return (int(beats.group(1)), int(beat_type.group(1))) if beats and beat_type else None


def score_tempo(xml):
    if not os.path.exists(xml):
        return None
    m = re.search(r'<sound tempo="(\d+)"', open(xml, encoding="utf-8", errors="replace").read())
    return int(m.group(1)) if m else None


def main():
    args = sys.argv[1:]
    jobs = 3
    tell_metre = False
    why = False
    engine = "harmonic-groups"
    while args and args[0].startswith("--"):
        if args[0] == "--jobs" and len(args) > 1:
            jobs = max(1, int(args[1]))
            args = args[2:]
        elif args[0] == "--engine" and len(args) > 1 and args[1] in ("harmonic-groups", "frequency-table"):
            engine = args[1]
            args = args[2:]
        elif args[0] == "--time-signature":
            tell_metre = True
            args = args[1:]
        elif args[0] == "--why":
            why = True
            args = args[1:]
        else:
            sys.stderr.write(__doc__)
            return 2
    if len(args) != 3:
        sys.stderr.write(__doc__)
        return 2
    build, set_dir, out = args
    os.makedirs(out, exist_ok=True)
    names = sorted(os.path.splitext(os.path.basename(w))[0] for w in glob.glob(os.path.join(set_dir, "*.wav")))
    metres = {}
    for n in names:
        with open(os.path.join(set_dir, n + ".truth.json")) as f:
            t = json.load(f)
        metres[n] = (t["numerator"], t["denominator"]) if tell_metre else None
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, status in pool.map(lambda n: transcribe(build, os.path.join(set_dir, n + ".wav"), out, metres[n], engine),
                                     names):
            if status != 0:
                print(f"{name}: transcribe exited with {status} (see {os.path.join(out, name + '.log')})")
    results = [measure(set_dir, out, n) for n in names]
    print(f"{'piece':28} {'bpm':>4} {'found':>6} {'length':>7} {'values':>9} {'bars':>7} {'bars8':>7} {'grid':>4}"
          f" {'pitches':>7} {'metre':>6} {'left out':>8} {'voices':>6}")
    within = within5 = equal = notes = metre_right = left_out = transcribed = played_left_out = 0
    bars_met = bars_played = 0
    grid_right = 0
    over_voices = sum(1 for r in results if r["voices"] > 1)
    pitch_edits = 0.0
    for r in results:
        metre = f"{r['metre'][0]}/{r['metre'][1]}" if r["metre"] else "-"
        grid = (abs(r["tempo"] / r["bpm"] - 1.0) <= 0.05 and
                r["barlines8"][0] >= 0.9 * r["barlines8"][1])
        grid_right += grid
        print(f"{r['name']:28} {r['bpm']:4d} {r['tempo']:6.1f} {r['length']:7.3f} {r['equal']:4d}/{r['notes']:<4d}"
              f" {r['barlines'][0]:3d}/{r['barlines'][1]:<3d} {r['barlines8'][0]:3d}/{r['barlines8'][1]:<3d}"
              f" {'ok' if grid else '-':>4} {r['pitches']:7.2f} {metre:>6}"
              f" {r['left_out']:4d}/{r['transcribed']:<4d} {r['voices']:6d}")
        bars_met += r["barlines"][0]
        bars_played += r["barlines"][1]
        within += abs(r["length"] - 1.0) <= 0.02
        within5 += abs(r["length"] - 1.0) <= 0.05
        pitch_edits += (1.0 - r["pitches"]) * r["notes"]
        equal += r["equal"]
        notes += r["notes"]
        metre_right += r["metre"] == r["truth_metre"]
        left_out += r["left_out"]
        played_left_out += r["played_left_out"]
        transcribed += r["transcribed"]
    n = max(1, len(results))
    print(f"tempo within 5 % and barlines within 8 % of a bar: {grid_right}/{len(results)}; "
          f"length within 2 %: {within}/{len(results)} ({100.0 * within / n:.0f} %), "
          f"within 5 %: {within5}/{len(results)} ({100.0 * within5 / n:.0f} %); "
          f"values equal: {equal}/{notes} ({100.0 * equal / max(1, notes):.1f} %); "
          f"written pitch sequence: {1.0 - pitch_edits / max(1, notes):.2f}; "
          f"barlines met: {bars_met}/{bars_played} ({100.0 * bars_met / max(1, bars_played):.0f} %); "
          f"time signature right: {metre_right}/{len(results)} ({100.0 * metre_right / n:.0f} %); "
          f"notes left out of the score: {left_out}/{transcribed}, of them played notes: {played_left_out}/{notes}; "
          f"written over more than one staff or voice: {over_voices}/{len(results)}")
    if why:
        causes = collections.Counter()
        for r in results:
            causes.update(r["causes"])
        print("unequal values by likely cause: " +
              "; ".join(f"{cause} {count}" for cause, count in causes.most_common()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
