#!/usr/bin/python3
"""Counts the pick-ups found right in melodies transcribed from audio: each
<name>.wav of a set written by bench/rhythm_audio_set.py (every piece with a
pick-up, e.g. --syncopated or --tunes) is transcribed by bench's transcribe
tool with its time signature told, as the user tells it on the tempo page,
and its barlines are set against the played downbeats.

Per piece it reports

  tempo    the tempo the written barlines give (median bar) and the played one
  offset   where the written barlines fall against the played downbeats, from
           the first downbeat after the pick-up to the last note, in beats
           (the median of the signed distance to the nearest written barline,
           folded into half a bar either way; + is late)
  met      the played downbeats a written barline meets within 8 % of a bar
  verdict  "right": tempo within 5 % and at least 90 % of the downbeats met
           (the pick-up found, the bars laid after it); "N early" or "N late"
           (the bars keep one offset of about N beats, to the half beat: at
           least 70 % of the downbeats within 8 % of a bar of the median
           offset); "tempo" (tempo off by more than 5 %) or "drifts" (tempo
           within 5 % but the barlines neither meet the downbeats nor keep one
           offset)

and the count of each verdict by metre, by pick-up (a quarter, two eighths,
one eighth: read from the truth) and by tempo range. Figures are reported,
never asserted.

Usage: pickup_accuracy.py [--jobs N] [--measure-only] BUILD_DIR SET_DIR OUT_DIR
  --measure-only   measure the transcriptions already in OUT_DIR
"""
import collections
import concurrent.futures
import glob
import json
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rhythm_audio_accuracy import transcribe  # noqa: E402


def fold(x):
    """x folded into -0.5 .. 0.5."""
    return (x + 0.5) % 1.0 - 0.5


def pickup_name(notes):
    before = [n for n in notes if n[0] < 0]
    lengths = tuple(n[1] for n in before)
    return {(): "none", (1.0,): "quarter", (0.5, 0.5): "two eighths", (0.5,): "one eighth"}.get(
        lengths, "+".join(f"{x:g}" for x in lengths))


def verdict_of(tempo_ratio, offsets, met, downbeats, beats_to_the_bar):
    """offsets: shares of a bar."""
    if abs(tempo_ratio - 1.0) > 0.05:
        return "tempo"
    if downbeats and met >= 0.9 * downbeats:
        return "right"
    if not offsets:
        return "drifts"
    centre = statistics.median(offsets)
    # One offset kept over the melody: at least 70 % of the downbeats within
    # 8 % of a bar of the median offset.
    steady = sum(1 for o in offsets if abs(fold(o - centre)) <= 0.08) >= 0.7 * len(offsets)
    if not steady:
        return "drifts"
    beats = round(2.0 * abs(centre) * beats_to_the_bar) / 2.0
    return f"{beats:g} {'early' if centre < 0 else 'late'}"


def measure(set_dir, out, name):
    with open(os.path.join(set_dir, name + ".truth.json")) as f:
        truth = json.load(f)
    beat = 60.0 / truth["bpm"]
    bar_quarters = truth["numerator"] * 4.0 / truth["denominator"]
    bar = bar_quarters * beat
    notes = truth["notes"]
    ends = []
    path = os.path.join(out, name + ".bars.csv")
    if os.path.exists(path):
        with open(path) as f:
            ends = sorted(float(line.split(",")[0]) for line in f if line.strip())
    tempo = 0.0
    if len(ends) >= 2:
        written_bar = statistics.median(b - a for a, b in zip(ends, ends[1:]))
        if written_bar > 0:
            tempo = bar_quarters * 60.0 / written_bar
    downbeats = []
    k = 0
    while k * bar_quarters <= notes[-1][0] + 1e-9:
        downbeats.append((truth["lead"] + k * bar_quarters) * beat)
        k += 1
    offsets = []
    met = 0
    for d in downbeats:
        if not ends:
            break
        nearest = min(ends, key=lambda e: abs(e - d))
        offsets.append(fold((nearest - d) / bar))
        met += abs(nearest - d) <= 0.08 * bar
    ratio = tempo / truth["bpm"] if truth["bpm"] else 0.0
    beats_to_the_bar = bar_quarters * truth["denominator"] / 4.0
    return {
        "name": name,
        "metre": f"{truth['numerator']}/{truth['denominator']}",
        "bpm": truth["bpm"],
        "tempo": tempo,
        "offset": statistics.median(offsets) * beats_to_the_bar if offsets else float("nan"),
        "met": met,
        "downbeats": len(downbeats),
        "pickup": pickup_name(notes),
        "first": ends[:3],
        "played": downbeats[:3],
        "verdict": verdict_of(ratio, offsets, met, len(downbeats), beats_to_the_bar),
    }


def tempo_range(bpm):
    return "72-95" if bpm < 96 else "96-119" if bpm < 120 else "120-144"


def main():
    args = sys.argv[1:]
    jobs = 3
    measure_only = False
    while args and args[0].startswith("--"):
        if args[0] == "--jobs" and len(args) > 1 and args[1].isdigit():
            jobs = max(1, int(args[1]))
            args = args[2:]
        elif args[0] == "--measure-only":
            measure_only = True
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
        metres[n] = (t["numerator"], t["denominator"])
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for name, status in [] if measure_only else pool.map(
                lambda n: transcribe(build, os.path.join(set_dir, n + ".wav"), out, metres[n], "harmonic-groups"),
                names):
            if status != 0:
                print(f"{name}: transcribe exited with {status} (see {os.path.join(out, name + '.log')})")
    results = [measure(set_dir, out, n) for n in names]
    print(f"{'piece':28} {'metre':>5} {'pick-up':>11} {'bpm':>4} {'tempo':>6} {'offset':>6} {'met':>7}  {'verdict':10}"
          f" first barlines (played downbeats), s")
    for r in results:
        first = " ".join(f"{e:.2f}" for e in r["first"])
        played = " ".join(f"{d:.2f}" for d in r["played"])
        print(f"{r['name']:28} {r['metre']:>5} {r['pickup']:>11} {r['bpm']:4d} {r['tempo']:6.1f} {r['offset']:6.2f}"
              f" {r['met']:3d}/{r['downbeats']:<3d}  {r['verdict']:10} {first} ({played})")
    right = sum(1 for r in results if r["verdict"] == "right")
    print(f"pick-ups found right (tempo within 5 %, 90 % of the downbeats met within 8 % of a bar): "
          f"{right}/{len(results)}")
    for key, label in (("metre", "metre"), ("pickup", "pick-up"), ("bpm", "tempo")):
        groups = collections.defaultdict(collections.Counter)
        for r in results:
            groups[tempo_range(r["bpm"]) if key == "bpm" else r[key]][r["verdict"]] += 1
        parts = []
        for g in sorted(groups):
            c = groups[g]
            total = sum(c.values())
            rest = ", ".join(f"{v} {c[v]}" for v in sorted(c) if v != "right")
            parts.append(f"{g}: {c['right']}/{total} right" + (f" ({rest})" if rest else ""))
        print(f"by {label}: " + "; ".join(parts))
    return 0


if __name__ == "__main__":
    sys.exit(main())
