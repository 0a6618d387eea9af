#!/usr/bin/python3
"""Writes the instrument lists and "General MIDI.txt" into a data folder.

The General MIDI program names are the public General MIDI 1 instrument list.
The lists group the instruments of the instrument chooser in nine sections in
English, German and Italian, the same entries in the same order in each
language. Output is byte-for-byte the same on every run.

Usage: generate_instrument_data.py OUTPUT_FOLDER
"""

import os
import sys

GM_PROGRAMS = [
    "Acoustic Grand Piano", "Bright Acoustic Piano", "Electric Grand Piano", "Honky-tonk Piano",
    "Electric Piano 1", "Electric Piano 2", "Harpsichord", "Clavinet",
    "Celesta", "Glockenspiel", "Music Box", "Vibraphone", "Marimba", "Xylophone", "Tubular Bells", "Dulcimer",
    "Drawbar Organ", "Percussive Organ", "Rock Organ", "Church Organ", "Reed Organ", "Accordion", "Harmonica",
    "Tango Accordion",
    "Acoustic Guitar (nylon)", "Acoustic Guitar (steel)", "Electric Guitar (jazz)", "Electric Guitar (clean)",
    "Electric Guitar (muted)", "Overdriven Guitar", "Distortion Guitar", "Guitar Harmonics",
    "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass", "Slap Bass 1",
    "Slap Bass 2", "Synth Bass 1", "Synth Bass 2",
    "Violin", "Viola", "Cello", "Contrabass", "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp",
    "Timpani",
    "String Ensemble 1", "String Ensemble 2", "Synth Strings 1", "Synth Strings 2", "Choir Aahs", "Voice Oohs",
    "Synth Choir", "Orchestra Hit",
    "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French Horn", "Brass Section", "Synth Brass 1",
    "Synth Brass 2",
    "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe", "English Horn", "Bassoon", "Clarinet",
    "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle", "Shakuhachi", "Whistle", "Ocarina",
    "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)", "Lead 4 (chiff)", "Lead 5 (charang)",
    "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)", "Pad 6 (metallic)",
    "Pad 7 (halo)", "Pad 8 (sweep)",
    "FX 1 (rain)", "FX 2 (soundtrack)", "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)",
    "FX 6 (goblins)", "FX 7 (echoes)", "FX 8 (sci-fi)",
    "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum",
    "Reverse Cymbal",
    "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring", "Helicopter", "Applause",
    "Gunshot",
]
assert len(GM_PROGRAMS) == 128


def program_fields(program):
    """Clefs, transposition and polyphony of a General MIDI program."""
    p = program
    if p <= 8 or 17 <= p <= 24:          # pianos, keyboards, organs, accordions
        return ":TREBLE&BASS:POLY_MANY" if p != 23 else ":TREBLE:POLY_SOME"
    if 9 <= p <= 16:                     # chromatic percussion
        if p == 10:
            return ":TREBLE:+12:POLY_SOME"
        if p == 14:
            return ":TREBLE:+12:POLY_SOME"
        return ":TREBLE:POLY_SOME"
    if 25 <= p <= 32:                    # guitars, written an octave higher
        return ":TREBLE8:-12:POLY_SOME"
    if 33 <= p <= 40:                    # basses
        return ":BASS8:-12:POLY_NONE"
    if p in (41, 45, 46):
        return ":TREBLE:POLY_SOME"
    if p == 42:
        return ":ALTO:POLY_SOME"
    if p == 43:
        return ":BASS:TENOR:POLY_SOME"
    if p == 44:
        return ":BASS8:-12:POLY_SOME"
    if p == 47:
        return ":TREBLE&BASS:POLY_MANY"
    if p == 48:
        return ":BASS:POLY_NONE"
    if 49 <= p <= 56:
        return ":TREBLE&BASS:POLY_MANY"
    if p in (57, 60):
        return ":TREBLE:-2:POLY_NONE"
    if p == 58:
        return ":BASS:POLY_NONE"
    if p == 59:
        return ":BASS:POLY_NONE"
    if p == 61:
        return ":TREBLE:-7:POLY_NONE"
    if p == 62:
        return ":TREBLE&BASS:POLY_MANY"
    if p == 65:
        return ":TREBLE:-2:POLY_NONE"
    if p == 66:
        return ":TREBLE:-9:POLY_NONE"
    if p == 67:
        return ":TREBLE:-14:POLY_NONE"
    if p == 68:
        return ":TREBLE:-21:POLY_NONE"
    if p == 69:
        return ":TREBLE:POLY_NONE"
    if p == 70:
        return ":TREBLE:-7:POLY_NONE"
    if p == 71:
        return ":BASS:TENOR:POLY_NONE"
    if p == 72:
        return ":TREBLE:-2:POLY_NONE"
    if p == 73:
        return ":TREBLE:+12:POLY_NONE"
    if 74 <= p <= 80:
        return ":TREBLE:POLY_NONE"
    if 81 <= p <= 88:
        return ":TREBLE:POLY_NONE"
    if 89 <= p <= 104:
        return ":TREBLE&BASS:POLY_MANY"
    if p in (105, 106, 107, 108, 110, 111):
        return ":TREBLE:POLY_SOME"
    if p == 109:
        return ":TREBLE:POLY_SOME"
    if p == 112:
        return ":TREBLE:POLY_NONE"
    return ":TREBLE:POLY_NONE"


# Sections of the instrument chooser: English, German, Italian names.
SECTIONS = [
    ("Keyboards", "Tasteninstrumente", "Tastiere"),
    ("Strings", "Streichinstrumente", "Archi"),
    ("Woodwind", "Holzbl\xe4ser", "Legni"),
    ("Brass", "Blechbl\xe4ser", "Ottoni"),
    ("Guitars", "Gitarren", "Chitarre"),
    ("Voices", "Stimmen", "Voci"),
    ("Percussion", "Schlagwerk", "Percussioni"),
    ("Synthesizers", "Synthesizer", "Sintetizzatori"),
    ("Other instruments", "Andere Instrumente", "Altri strumenti"),
]

# Per section: (English, short), (German, short), (Italian, short), then the
# definition: a General MIDI program with its fields, or a percussion line.
# A short form of None means the entry has none.
INSTRUMENTS = [
    [
        (("Piano", "Pno."), ("Klavier", "Klav."), ("Pianoforte", "Pf.")),
        (("Electric Piano", "E.Pno."), ("E-Piano", "E-Pno."), ("Piano elettrico", "P.el.")),
        (("Harpsichord", "Hpschd."), ("Cembalo", "Cemb."), ("Clavicembalo", "Clav.")),
        (("Organ", "Org."), ("Orgel", "Org."), ("Organo", "Org.")),
        (("Accordion", "Acc."), ("Akkordeon", "Akk."), ("Fisarmonica", "Fisa.")),
        (("Celesta", "Cel."), ("Celesta", "Cel."), ("Celesta", "Cel.")),
    ],
    [
        (("Violin", "Vln."), ("Violine", "Vl."), ("Violino", "Vl.")),
        (("Viola", "Vla."), ("Bratsche", "Br."), ("Viola", "Vla.")),
        (("Cello", "Vc."), ("Violoncello", "Vc."), ("Violoncello", "Vc.")),
        (("Double Bass", "Cb."), ("Kontrabass", "Kb."), ("Contrabbasso", "Cb.")),
        (("Harp", "Hp."), ("Harfe", "Hf."), ("Arpa", "Arp.")),
        (("String Ensemble", "Str."), ("Streicher", "Str."), ("Archi", "Archi")),
    ],
    [
        (("Piccolo", "Picc."), ("Piccoloflöte", "Picc."), ("Ottavino", "Ott.")),
        (("Flute", "Fl."), ("Flöte", "Fl."), ("Flauto", "Fl.")),
        (("Oboe", "Ob."), ("Oboe", "Ob."), ("Oboe", "Ob.")),
        (("Cor Anglais", "C.A."), ("Englischhorn", "Eh."), ("Corno inglese", "C.i.")),
        (("Clarinet", "Cl."), ("Klarinette", "Klar."), ("Clarinetto", "Cl.")),
        (("Bass Clarinet", "B.Cl."), ("Bassklarinette", "Bkl."), ("Clarinetto basso", "Cl.b.")),
        (("Bassoon", "Bsn."), ("Fagott", "Fg."), ("Fagotto", "Fg.")),
        (("Soprano Saxophone", "S.Sax."), ("Sopransaxophon", "S.Sax."), ("Sassofono soprano", "Sax.S.")),
        (("Alto Saxophone", "A.Sax."), ("Altsaxophon", "A.Sax."), ("Sassofono contralto", "Sax.C.")),
        (("Tenor Saxophone", "T.Sax."), ("Tenorsaxophon", "T.Sax."), ("Sassofono tenore", "Sax.T.")),
        (("Baritone Saxophone", "B.Sax."), ("Baritonsaxophon", "B.Sax."), ("Sassofono baritono", "Sax.B.")),
        (("Recorder", "Rec."), ("Blockflöte", "Bfl."), ("Flauto dolce", "Fl.d.")),
    ],
    [
        (("Trumpet", "Tpt."), ("Trompete", "Trp."), ("Tromba", "Tr.")),
        (("Horn", "Hn."), ("Horn", "Hr."), ("Corno", "Cor.")),
        (("Trombone", "Tbn."), ("Posaune", "Pos."), ("Trombone", "Trb.")),
        (("Tuba", "Tba."), ("Tuba", "Tb."), ("Tuba", "Tb.")),
    ],
    [
        (("Acoustic Guitar", "Gtr."), ("Akustikgitarre", "Git."), ("Chitarra acustica", "Chit.")),
        (("Electric Guitar", "E.Gtr."), ("E-Gitarre", "E-Git."), ("Chitarra elettrica", "Chit.el.")),
        (("Bass Guitar", "B.Gtr."), ("Bassgitarre", "Bass."), ("Basso elettrico", "B.el.")),
        (("Banjo", "Bjo."), ("Banjo", "Bjo."), ("Banjo", "Bjo.")),
    ],
    [
        (("Soprano", "S."), ("Sopran", "S."), ("Soprano", "S.")),
        (("Alto", "A."), ("Alt", "A."), ("Contralto", "C.")),
        (("Tenor", "T."), ("Tenor", "T."), ("Tenore", "T.")),
        (("Bass", "B."), ("Bass", "B."), ("Basso", "B.")),
        (("Voice", "V."), ("Stimme", "St."), ("Voce", "V.")),
        (("Choir", "Ch."), ("Chor", "Ch."), ("Coro", "Coro")),
    ],
    [
        (("Drums", "Dr."), ("Schlagzeug", "Schlgz."), ("Batteria", "Batt.")),
        (("Timpani", "Timp."), ("Pauken", "Pk."), ("Timpani", "Timp.")),
        (("Xylophone", "Xyl."), ("Xylophon", "Xyl."), ("Xilofono", "Xil.")),
        (("Vibraphone", "Vib."), ("Vibraphon", "Vib."), ("Vibrafono", "Vib.")),
        (("Marimba", "Mar."), ("Marimba", "Mar."), ("Marimba", "Mar.")),
        (("Glockenspiel", "Glk."), ("Glockenspiel", "Glsp."), ("Glockenspiel", "Glock.")),
    ],
    [
        (("Synth Lead", None), ("Synth Lead", None), ("Synth solista", None)),
        (("Synth Pad", None), ("Synth Pad", None), ("Synth pad", None)),
        (("Synth Bass", None), ("Synthbass", None), ("Basso synth", None)),
    ],
    [
        (("Bagpipe", None), ("Dudelsack", None), ("Cornamusa", None)),
        (("Sitar", None), ("Sitar", None), ("Sitar", None)),
        (("Harmonica", "Hca."), ("Mundharmonika", "Mhm."), ("Armonica", "Arm.")),
    ],
]

# The General MIDI program of each English catalogue name that is not itself
# a General MIDI program name, with its own fields where they differ from the
# program's.
CATALOGUE_PROGRAMS = {
    "Piano": (1, None), "Electric Piano": (5, None), "Organ": (20, None), "Double Bass": (44, None),
    "Harp": (47, None), "String Ensemble": (49, ":TREBLE&BASS:POLY_MANY"), "Cor Anglais": (70, None),
    "Bass Clarinet": (72, ":TREBLE:-14:POLY_NONE"), "Soprano Saxophone": (65, None), "Alto Saxophone": (66, None),
    "Tenor Saxophone": (67, None), "Baritone Saxophone": (68, None), "Horn": (61, None),
    "Acoustic Guitar": (25, None), "Electric Guitar": (28, None), "Bass Guitar": (34, None),
    "Soprano": (54, ":TREBLE:POLY_NONE"), "Alto": (54, ":TREBLE:POLY_NONE"), "Tenor": (54, ":TREBLE8:-12:POLY_NONE"),
    "Bass": (54, ":BASS:POLY_NONE"), "Voice": (54, ":TREBLE:POLY_NONE"), "Choir": (53, None),
    "Synth Lead": (81, None), "Synth Pad": (89, None), "Synth Bass": (39, ":BASS:POLY_NONE"),
}

# Percussion staves: line count, names, and (staff position, MIDI key) pairs.
# A pair is written as position + 48 and key + 1.
DRUM_KIT = [(11, 44), (12, 41), (13, 36), (14, 43), (15, 45), (16, 47), (17, 38), (18, 48), (19, 50), (20, 51),
            (21, 42), (22, 49), (23, 57)]
PERCUSSION = [
    (5, ["Drums", "Drum Kit", "Drum Set"], DRUM_KIT),
    (1, ["Drums", "Snare Drum", "Percussion"], [(16, 38)]),
    (2, ["Drums", "Bongos"], [(14, 61), (18, 60)]),
    (3, ["Drums", "Toms"], [(14, 45), (16, 47), (18, 50)]),
]


def encode(text):
    return text.encode("cp1252")


def instrument_buffer(language):
    out = bytearray()
    for s, section in enumerate(INSTRUMENTS):
        for i, entry in enumerate(section):
            name, short = entry[language]
            out += encode(name) + b"\0"
            if short is not None:
                out += encode(short) + b"\0"
            out += bytes([1, i + 1])
            if i == len(section) - 1:
                out += bytes([3, s + 1])
    out += b"\0"
    return bytes(out)


def section_buffer(language):
    return b"".join(encode(names[language]) + b"\0" for names in SECTIONS)


def general_midi_text():
    lines = [
        "// General MIDI instruments: a program number (1-128) or 1000 + the line",
        "// count of a percussion staff, the quoted names, then the fields.",
    ]
    aliases = {}
    for name, (program, fields) in CATALOGUE_PROGRAMS.items():
        if fields is None:
            aliases.setdefault(program, []).append(name)
    for p, name in enumerate(GM_PROGRAMS, start=1):
        names = [name] + aliases.get(p, [])
        lines.append("%d %s %s" % (p, " ".join('"%s"' % n for n in names), program_fields(p)))
    for name, (program, fields) in CATALOGUE_PROGRAMS.items():
        if fields is not None:
            lines.append('%d "%s" %s' % (program, name, fields))
    # The reader takes a percussion line's position pairs only from right after
    # the matched name's closing quote, so every name gets a line of its own.
    for line_count, names, pairs in PERCUSSION:
        mapping = "".join(":%d:%d" % (pos + 48, key + 1) for pos, key in pairs)
        for n in names:
            lines.append('%d "%s"%s' % (1000 + line_count, n, mapping))
    return ("\r\n".join(lines) + "\r\n").encode("cp1252")


def write(folder, name, data):
    path = os.path.join(folder, name)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for language, suffix in ((0, ""), (1, "D"), (2, "I")):
        write(folder, "insttypetext" + suffix, section_buffer(language))
        write(folder, "instrtext" + suffix, instrument_buffer(language))
    write(folder, "General MIDI.txt", general_midi_text())
    return 0


if __name__ == "__main__":
    sys.exit(main())
