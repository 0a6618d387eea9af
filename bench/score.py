#!/usr/bin/python3
"""Scores transcriptions against a ground truth with mir_eval.

Two ways to call it:
  score.py TRUTH.csv ESTIMATE.csv
      scores one transcription (CSV lines onset_s,offset_s,midi_pitch[,velocity]);
  score.py --corpus DIR [--engine ENGINE] [--transcribe PROGRAM] [--skip NAME ...] [-- OPTIONS...]
      runs the transcription program (default build/bin/transcribe) on every
      DIR/<name>.wav that has a DIR/<name>.truth.csv, with --engine ENGINE
      when given and OPTIONS passed on, and scores each item, the monophonic
      items (no two true notes sound together), the polyphonic items and the
      whole set.

Figures: note precision, recall and F1 counting onsets only (50 ms), and
counting onsets and offsets (offset within 20% of the note or 50 ms); the
realtime factor the program reports.
"""
import argparse
import csv
import os
import subprocess
import sys

import mir_eval
import numpy as np


def read_notes(lines):
    intervals, pitches = [], []
    for row in csv.reader(lines):
        if len(row) < 3 or row[0].startswith("audio_s"):
            continue
        try:
            onset, offset, pitch = float(row[0]), float(row[1]), float(row[2])
        except ValueError:
            continue
        intervals.append([onset, max(offset, onset + 1e-3)])
        pitches.append(440.0 * 2 ** ((pitch - 69) / 12))
    return np.array(intervals).reshape(-1, 2), np.array(pitches)


def score(truth, estimate):
    ref_i, ref_p = truth
    est_i, est_p = estimate
    if len(ref_p) == 0 or len(est_p) == 0:
        return (0.0, 0.0, 0.0), (0.0, 0.0, 0.0)
    onset = mir_eval.transcription.precision_recall_f1_overlap(ref_i, ref_p, est_i, est_p, offset_ratio=None)[:3]
    both = mir_eval.transcription.precision_recall_f1_overlap(ref_i, ref_p, est_i, est_p)[:3]
    return onset, both


def polyphonic(truth):
    """Whether two true notes sound together (by more than 10 ms)."""
    intervals = sorted(map(tuple, truth[0]))
    return any(b[0] < a[1] - 0.01 for a, b in zip(intervals, intervals[1:]))


def run_corpus(args, extra):
    if not os.path.isdir(args.corpus):
        sys.exit("score: no corpus at " + args.corpus + " (make it with bench/corpus/make_corpus.py)")
    names = sorted(f[:-len(".truth.csv")] for f in os.listdir(args.corpus) if f.endswith(".truth.csv"))
    names = [n for n in names if n not in args.skip and os.path.exists(os.path.join(args.corpus, n + ".wav"))]
    if not names:
        sys.exit("score: no items in " + args.corpus)
    if args.engine:
        extra = ["--engine", args.engine, *extra]
    kinds = ("mono", "poly")
    sets = {k: {"tp_on": 0.0, "tp_both": 0.0, "ref": 0, "est": 0, "audio": 0.0, "cpu": 0.0} for k in (*kinds, "all")}
    print(f"{'item':24} {'notes':>5} {'found':>5}  {'onset P/R/F1':>20}  {'onset+offset P/R/F1':>20}  realtime_x")
    for name in names:
        wav = os.path.join(args.corpus, name + ".wav")
        with open(os.path.join(args.corpus, name + ".truth.csv")) as f:
            truth = read_notes(f)
        run = subprocess.run([args.transcribe, *extra, wav], capture_output=True, text=True)
        if run.returncode != 0:
            print(f"{name:24} transcribe failed ({run.returncode}): {run.stderr.strip()[:200]}")
            continue
        lines = run.stdout.splitlines()
        estimate = read_notes(lines)
        summary = next((l for l in lines if l.startswith("audio_s=")), "")
        fields = dict(kv.split("=") for kv in summary.split()) if summary else {}
        (op, orr, of), (bp, br, bf) = score(truth, estimate)
        nref, nest = len(truth[1]), len(estimate[1])
        for key in ("poly" if polyphonic(truth) else "mono", "all"):
            totals = sets[key]
            totals["tp_on"] += orr * nref
            totals["tp_both"] += br * nref
            totals["ref"] += nref
            totals["est"] += nest
            totals["audio"] += float(fields.get("audio_s", 0))
            totals["cpu"] += float(fields.get("cpu_s", 0))
        print(f"{name:24} {nref:5d} {nest:5d}  {op:6.2f} {orr:6.2f} {of:6.2f}  {bp:6.2f} {br:6.2f} {bf:6.2f}  "
              f"{fields.get('realtime_x', '?')}")

    for key, label in (("mono", "ALL monophonic"), ("poly", "ALL polyphonic"), ("all", "ALL")):
        totals = sets[key]
        if not totals["ref"]:
            continue

        def f1(tp):
            p = tp / totals["est"] if totals["est"] else 0.0
            r = tp / totals["ref"] if totals["ref"] else 0.0
            return p, r, (2 * p * r / (p + r) if p + r else 0.0)

        op, orr, of = f1(totals["tp_on"])
        bp, br, bf = f1(totals["tp_both"])
        rt = totals["audio"] / totals["cpu"] if totals["cpu"] else 0.0
        print(f"{label:24} {totals['ref']:5d} {int(totals['est']):5d}  {op:6.2f} {orr:6.2f} {of:6.2f}  "
              f"{bp:6.2f} {br:6.2f} {bf:6.2f}  {rt:.2f}")


def main():
    if len(sys.argv) == 3 and not sys.argv[1].startswith("-"):
        with open(sys.argv[1]) as f:
            truth = read_notes(f)
        with open(sys.argv[2]) as f:
            estimate = read_notes(f)
        (op, orr, of), (bp, br, bf) = score(truth, estimate)
        print(f"onset P={op:.3f} R={orr:.3f} F1={of:.3f}")
        print(f"onset+offset P={bp:.3f} R={br:.3f} F1={bf:.3f}")
        return
    argv = sys.argv[1:]
    extra = []
    if "--" in argv:
        extra = argv[argv.index("--") + 1:]
        argv = argv[:argv.index("--")]
    parser = argparse.ArgumentParser(description="Scores transcriptions with mir_eval.")
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--transcribe", default=os.path.join("build", "bin", "transcribe"))
    parser.add_argument("--engine", choices=["frequency-table", "harmonic-groups"],
                        help="the recognition engine the transcription program runs")
    parser.add_argument("--skip", nargs="*", default=[])
    run_corpus(parser.parse_args(argv), extra)


if __name__ == "__main__":
    main()
