#!/usr/bin/python3
"""Key signatures of well-known tunes, from their MIDI files and their audio.

Writes each tune (a public-domain melody over a simple bass, in the key it is
usually printed in) as a MIDI file, renders it with fluidsynth, runs the
transcribe tool on both with --musicxml and compares the <fifths> of the
first part's key with the tune's key signature. Prints one line per tune and
road, then the number right of each road.

Two sets: --set dev (the tunes the key choice was developed on) and --set
held-out (tunes it was never run on while it was developed), rendered with
the held-out SoundFont.

Needs /usr/bin/python3 with mido and the fluidsynth program.
Usage: key_accuracy.py BUILD_DIR OUT_DIR [--set dev|held-out]
"""
import os
import re
import subprocess
import sys

import mido

TICKS = 480
SOUNDFONTS = {"dev": ["/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"],
              "held-out": ["/usr/share/sounds/sf3/MuseScore_General_Lite.sf3"]}
NAMES = {"C": 0, "D": 2, "E": 4, "F": 5, "G": 7, "A": 9, "B": 11}


def pitch(name):
    m = re.fullmatch(r"([A-G])(#|b)?(-?\d)", name)
    if not m:
        raise ValueError(name)
    p = NAMES[m.group(1)] + (1 if m.group(2) == "#" else -1 if m.group(2) == "b" else 0)
    return p + 12 * (int(m.group(3)) + 1)


def line(text):
    """'E4:1 D#4:.5 r:1 C4+E4+G4:2' -> [(start beat, length, [pitches])]."""
    notes, now = [], 0.0
    for token in text.split():
        what, length = token.split(":")
        length = float(length)
        if what != "r":
            notes.append((now, length, [pitch(p) for p in what.split("+")]))
        now += length
    return notes


# name: (fifths, tempo, beats per bar, [(program, velocity, notes text)])
DEV = {
    "ode_to_joy_D": (2, 112, 4, [
        (40, 90, "F#5:1 F#5:1 G5:1 A5:1 A5:1 G5:1 F#5:1 E5:1 D5:1 D5:1 E5:1 F#5:1 F#5:1.5 E5:.5 E5:2 "
                 "F#5:1 F#5:1 G5:1 A5:1 A5:1 G5:1 F#5:1 E5:1 D5:1 D5:1 E5:1 F#5:1 E5:1.5 D5:.5 D5:2 "
                 "E5:1 E5:1 F#5:1 D5:1 E5:1 F#5:.5 G5:.5 F#5:1 D5:1 E5:1 F#5:.5 G5:.5 F#5:1 E5:1 D5:1 E5:1 A4:2"),
        (33, 80, "D3:2 A2:2 D3:2 A2:2 D3:2 G2:2 A2:2 A2:2 D3:2 A2:2 D3:2 A2:2 D3:2 G2:2 A2:2 D3:2 "
                 "A2:2 D3:2 A2:2 D3:2 A2:2 D3:2 A2:4")]),
    "twinkle_F": (-1, 100, 4, [
        (0, 90, "F4:1 F4:1 C5:1 C5:1 D5:1 D5:1 C5:2 Bb4:1 Bb4:1 A4:1 A4:1 G4:1 G4:1 F4:2 "
                "C5:1 C5:1 Bb4:1 Bb4:1 A4:1 A4:1 G4:2 C5:1 C5:1 Bb4:1 Bb4:1 A4:1 A4:1 G4:2 "
                "F4:1 F4:1 C5:1 C5:1 D5:1 D5:1 C5:2 Bb4:1 Bb4:1 A4:1 A4:1 G4:1 G4:1 F4:2"),
        (0, 70, "F2+C3:4 Bb2+F3:2 F2+C3:2 Bb2+D3:2 F2+C3:2 C3+E3:2 F2+A2:2 F2+A2:2 C3+E3:2 F2+A2:2 C3+E3:2 "
                "F2+C3:4 Bb2+F3:2 F2+C3:2 Bb2+D3:2 F2+C3:2 C3+E3:2 F2+A2:2")]),
    "frere_jacques_Bb": (-2, 120, 4, [
        (73, 90, "Bb4:1 C5:1 D5:1 Bb4:1 Bb4:1 C5:1 D5:1 Bb4:1 D5:1 Eb5:1 F5:2 D5:1 Eb5:1 F5:2 "
                 "F5:.5 G5:.5 F5:.5 Eb5:.5 D5:1 Bb4:1 F5:.5 G5:.5 F5:.5 Eb5:.5 D5:1 Bb4:1 "
                 "Bb4:1 F4:1 Bb4:2 Bb4:1 F4:1 Bb4:2"),
        (32, 80, "Bb2:4 Bb2:4 Bb2:2 F2:2 Bb2:2 F2:2 Bb2:2 Eb3:2 Bb2:2 F2:2 Bb2:2 F2:2 Bb2:4")]),
    "fur_elise_Am": (0, 70, 3, [
        (0, 80, "r:2 E5:.5 D#5:.5 E5:.5 D#5:.5 E5:.5 B4:.5 D5:.5 C5:.5 A4:1 r:.5 C4:.5 E4:.5 A4:.5 B4:1 r:.5 "
                "E4:.5 G#4:.5 B4:.5 C5:1 r:.5 E4:.5 E5:.5 D#5:.5 E5:.5 D#5:.5 E5:.5 B4:.5 D5:.5 C5:.5 "
                "A4:1 r:.5 C4:.5 E4:.5 A4:.5 B4:1 r:.5 E4:.5 C5:.5 B4:.5 A4:2"),
        (0, 60, "r:5 A2:.5 E3:.5 A3:.5 r:1.5 E2:.5 E3:.5 G#3:.5 r:1.5 A2:.5 E3:.5 A3:.5 r:3.5 "
                "A2:.5 E3:.5 A3:.5 r:1.5 E2:.5 E3:.5 G#3:.5 r:1.5 A2:.5 E3:.5 A3:.5")]),
    "greensleeves_Em": (1, 90, 3, [
        (73, 90, "E5:1 G5:2 A5:1 B5:1.5 C6:.5 B5:1 A5:2 F#5:1 D5:1.5 E5:.5 F#5:1 G5:2 E5:1 E5:1.5 D#5:.5 E5:1 "
                 "F#5:2 D#5:1 B4:2 E5:1 G5:2 A5:1 B5:1.5 C6:.5 B5:1 A5:2 F#5:1 D5:1.5 E5:.5 F#5:1 "
                 "G5:1.5 F#5:.5 E5:1 D#5:1.5 C#5:.5 D#5:1 E5:3"),
        (24, 70, "r:1 E3+B3:3 G3+D4:3 D3+A3:3 B2+F#3:3 E3+B3:3 C3+G3:3 B2+F#3:3 B2+D#3:3 E3+B3:3 G3+D4:3 "
                 "D3+A3:3 B2+F#3:3 C3+G3:3 B2+F#3:3 E3+B3:3")]),
}

HELD_OUT = {
    "joy_to_the_world_D": (2, 96, 4, [
        (19, 95, "D5:1 C#5:.75 B4:.25 A4:1.5 G4:.5 F#4:1 E4:1 D4:1.5 A4:.5 B4:1.5 B4:.5 C#5:1.5 C#5:.5 D5:3 "
                 "D5:.5 D5:.5 C#5:.5 B4:.5 A4:.5 A4:.75 G4:.25 F#4:.5 D5:.5 D5:.5 C#5:.5 B4:.5 A4:.5 "
                 "A4:.75 G4:.25 F#4:.5 F#4:.5 F#4:.5 F#4:.5 F#4:.5 F#4:.25 G4:.25 A4:1.5 G4:.25 F#4:.25 "
                 "E4:.5 E4:.5 E4:.5 E4:.25 F#4:.25 G4:1.5 F#4:.25 E4:.25 D4:.5 D5:1 B4:.5 A4:.75 G4:.25 "
                 "F#4:.5 G4:.5 F#4:1 E4:1 D4:2"),
        (43, 80, "D3:2 G2:2 A2:2 D3:2 G2:2 A2:2 D3:4 D3:2 A2:2 D3:2 A2:2 D3:2 A2:2 A2:2 E3:2 A2:2 "
                 "G2:2 A2:2 D3:4")]),
    "amazing_grace_Eb": (-3, 80, 3, [
        (73, 90, "r:2 Bb3:1 Eb4:2 G4:.5 Eb4:.5 G4:2 F4:1 Eb4:2 C4:1 Bb3:2 Bb3:1 Eb4:2 G4:.5 Eb4:.5 G4:2 F4:1 "
                 "Bb4:3 r:2 G4:1 Bb4:1.5 G4:.5 Bb4:.5 G4:.5 Eb4:2 Bb3:1 C4:1.5 Eb4:.5 Eb4:.5 C4:.5 Bb3:2 Bb3:1 "
                 "Eb4:2 G4:.5 Eb4:.5 G4:2 F4:1 Eb4:3"),
        (32, 75, "r:3 Eb2+Bb2:3 Eb2+Bb2:3 Ab2+Eb3:3 Eb2+Bb2:3 Eb2+Bb2:3 Eb2+Bb2:3 Bb1+F2:3 Eb2+Bb2:3 "
                 "Eb2+Bb2:3 Eb2+Bb2:3 Ab2+Eb3:3 Eb2+Bb2:3 Eb2+Bb2:3 Bb1+F2:3 Eb2+Bb2:3")]),
    "minuet_G": (1, 110, 3, [
        (6, 85, "D5:1 G4:.5 A4:.5 B4:.5 C5:.5 D5:1 G4:1 G4:1 E5:1 C5:.5 D5:.5 E5:.5 F#5:.5 G5:1 G4:1 G4:1 "
                "C5:1 D5:.5 C5:.5 B4:.5 A4:.5 B4:1 C5:.5 B4:.5 A4:.5 G4:.5 F#4:1 G4:.5 A4:.5 B4:.5 G4:.5 "
                "A4:3 D5:1 G4:.5 A4:.5 B4:.5 C5:.5 D5:1 G4:1 G4:1 E5:1 C5:.5 D5:.5 E5:.5 F#5:.5 G5:1 G4:1 "
                "G4:1 C5:1 D5:.5 C5:.5 B4:.5 A4:.5 B4:1 C5:.5 B4:.5 A4:.5 G4:.5 A4:1 B4:.5 A4:.5 G4:.5 "
                "F#4:.5 G4:3"),
        (6, 70, "G3+B3:2 A3:1 B3:3 C4:3 B3:3 A3:3 G3:3 D4:1 B3:1 G3:1 D4:1 D3:.5 C4:.5 B3:.5 A3:.5 "
                "B3:2 A3:1 G3:3 C4:3 B3:3 A3:3 G3:3 D4:1 B3:1 G3:1 D4:1 D3:1 D4:1 G3:3")]),
    "largo_Db": (-5, 60, 4, [
        (68, 90, "F4:1.5 Ab4:.5 Ab4:2 F4:1.5 Eb4:.5 Db4:2 Eb4:1 F4:1 Ab4:1 F4:1 Eb4:4 F4:1.5 Ab4:.5 Ab4:2 "
                 "F4:1.5 Eb4:.5 Db4:2 Eb4:1 F4:1 Eb4:1 Db4:1 Db4:4 Eb4:1 F4:1 Ab4:2 Bb4:1 Ab4:1 Gb4:1 F4:1 "
                 "Eb4:1 F4:1 Db4:2"),
        (42, 70, "Db3+Ab3:4 Gb2+Db3:4 Db3+Ab3:4 Ab2+Eb3:4 Db3+Ab3:4 Gb2+Db3:4 Ab2+Eb3:4 Db3+Ab3:4 "
                 "Db3+F3:4 Gb2+Db3:4 Ab2+Eb3:2 Db3+Ab3:2")]),
    "swan_lake_Bm": (2, 72, 4, [
        (40, 90, "F#5:3 B4:.5 C#5:.5 D5:.5 E5:.5 F#5:1.5 D5:.5 F#5:1.5 D5:.5 F#5:1.5 B4:.5 D5:.5 B4:.5 G4:.5 "
                 "D5:.5 B4:3 E5:.5 D5:.5 C#5:3 B4:.5 C#5:.5 D5:.5 E5:.5 F#5:1.5 D5:.5 F#5:1.5 D5:.5 "
                 "F#5:1.5 B4:.5 D5:.5 B4:.5 G4:.5 D5:.5 B4:3 r:.5 A#4:.5 B4:4"),
        (42, 70, "B2+F#3:4 B2+F#3:4 B2+F#3:4 G2+D3:2 E2+B2:2 F#2+C#3:4 F#2+C#3:4 B2+F#3:4 B2+F#3:4 "
                 "G2+D3:2 F#2+C#3:2 B2+F#3:4")]),
}


def write_midi(path, tempo, beats, tracks):
    mid = mido.MidiFile(ticks_per_beat=TICKS)
    conductor = mido.MidiTrack()
    conductor.append(mido.MetaMessage("set_tempo", tempo=mido.bpm2tempo(tempo), time=0))
    conductor.append(mido.MetaMessage("time_signature", numerator=beats, denominator=4, time=0))
    conductor.append(mido.MetaMessage("end_of_track", time=0))
    mid.tracks.append(conductor)
    for channel, (program, velocity, text) in enumerate(tracks):
        track = mido.MidiTrack()
        track.append(mido.Message("program_change", program=program, channel=channel, time=0))
        events = []
        for start, length, pitches in line(text):
            for p in pitches:
                events.append((round(start * TICKS), 1, p))
                events.append((round((start + length) * TICKS) - 10, 0, p))
        events.sort(key=lambda e: (e[0], e[1]))
        now = 0
        for tick, on, p in events:
            track.append(mido.Message("note_on" if on else "note_off", note=p, velocity=velocity if on else 0,
                                      channel=channel, time=tick - now))
            now = tick
        track.append(mido.MetaMessage("end_of_track", time=TICKS))
        mid.tracks.append(track)
    mid.save(path)


def written_key(xml_path):
    try:
        text = open(xml_path, encoding="utf-8", errors="replace").read()
    except OSError:
        return None
    m = re.search(r"<fifths>(-?\d+)</fifths>", text)
    return int(m.group(1)) if m else 0


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--set")]
    chosen = "dev"
    for i, a in enumerate(sys.argv):
        if a == "--set" and i + 1 < len(sys.argv):
            chosen = sys.argv[i + 1]
            args = [x for x in args if x != chosen]
    if len(args) < 2:
        sys.exit(__doc__)
    build, out = args[0], args[1]
    os.makedirs(out, exist_ok=True)
    tunes = DEV if chosen == "dev" else HELD_OUT
    font = next((f for f in SOUNDFONTS[chosen] if os.path.exists(f)), None)
    if font is None:
        sys.exit("key_accuracy: no SoundFont for the " + chosen + " set")
    right = {"midi": 0, "audio": 0}
    for name, (fifths, tempo, beats, tracks) in tunes.items():
        midi = os.path.join(out, name + ".mid")
        wav = os.path.join(out, name + ".wav")
        write_midi(midi, tempo, beats, tracks)
        subprocess.run(["fluidsynth", "-ni", "-g", "0.6", "-r", "44100", "-F", wav, font, midi],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        for road, source, extra in (("midi", midi, []), ("audio", wav, ["--engine", "harmonic-groups"])):
            xml = os.path.join(out, name + "." + road + ".xml")
            if os.path.exists(xml):
                os.remove(xml)
            subprocess.run([os.path.join(build, "bin", "transcribe"), *extra,
                            "--time-signature", "%d/4" % beats, "--musicxml", xml, source],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
            found = written_key(xml)
            ok = found == fifths
            right[road] += 1 if ok else 0
            print("%-22s %-5s key %+d, written %s  %s" % (name, road, fifths,
                                                          "none" if found is None else "%+d" % found,
                                                          "right" if ok else "WRONG"))
    print("%s set: MIDI files %d of %d right, audio %d of %d right" % (chosen, right["midi"], len(tunes),
                                                                       right["audio"], len(tunes)))


if __name__ == "__main__":
    main()
