#!/usr/bin/python3
"""Builds the program's music font, family "Notaviewer Extra", from glyph
outlines of a freely licensed notation font (the Emmentaler fonts shipped by
Debian's lilypond-fonts, SIL Open Font License 1.1).

Every symbol the score drawing asks for by name sits at its character code,
scaled and placed so that the drawing code can hand the glyph its reference
point:

  * 15 staff spaces to the em (em = 1500 units, one staff space = 100 units):
    the symbol fonts are 72, 48 and 32 points at 90 logical units per inch,
    that is 90, 60 and 40 page units, on staves whose space is 6 and 4 page
    units. One page unit of the full-size font is 100/6 units.
  * Note heads are 8 page units wide (the head width the note drawing uses);
    their origin is the middle of the head's left edge, and the stem-up forms
    at the next code have it at the middle of the right edge, where the stem
    stands.
  * Accidentals, whole notes and breves start at the origin, centred on it
    vertically; augmentation dots and the articulations drawn centred on the
    head are centred on the origin; marks placed above or below a note stand
    on it.
  * Clefs hang from their origin (treble: the G line 4.6 spaces below it,
    bass: the F line 1 space below, C clef: the C line 3 spaces below), with
    the glyph centred 10.5 page units right of the clef's left position.
  * Flags of down stems have their origin at the stem's end; flags of up stems
    have the stem's end 19 page units above the origin.
  * Time-signature digits and the octave marks of clefs stand on the origin.

The output is byte-reproducible: SOURCE_DATE_EPOCH fixes the time stamps and
no FFTM table is written.
"""

import argparse
import glob
import os
import sys

import fontforge
import psMat

FAMILY = "Notaviewer Extra"
FONT_NAME = "NotaviewerExtra"
EM = 1500
SPACE = 100.0              # one staff space in output units
PAGE_UNIT = SPACE / 6.0    # one page unit of the full-size symbol font
SOURCE_SPACE = 250.0       # one staff space of the 20-point source font
BASE = SPACE / SOURCE_SPACE
HEAD_WIDTH = 8 * PAGE_UNIT


def parse_args():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--output", required=True, help="path of the TrueType file to write")
    p.add_argument("--notice", required=True, help="path of the licence notice to write beside it")
    p.add_argument("--source-dir", default=None, help="folder holding emmentaler-20.otf and emmentaler-brace.otf")
    p.add_argument("--copyright-file", default="/usr/share/doc/lilypond-fonts/copyright")
    return p.parse_args()


def find_source_dir(given):
    if given:
        return given
    found = sorted(glob.glob("/usr/share/lilypond/*/fonts/otf/emmentaler-20.otf"))
    if not found:
        sys.exit("build_music_font: emmentaler-20.otf not found (install lilypond-fonts)")
    return os.path.dirname(found[-1])


class Builder:
    def __init__(self, source_dir):
        self.src = fontforge.open(os.path.join(source_dir, "emmentaler-20.otf"))
        self.brace = fontforge.open(os.path.join(source_dir, "emmentaler-brace.otf"))
        f = fontforge.font()
        f.encoding = "UnicodeBmp"
        f.em = EM
        f.ascent = 1000
        f.descent = 500
        f.fontname = FONT_NAME
        f.familyname = FAMILY
        f.fullname = FAMILY
        f.weight = "Regular"
        f.version = "1.0"
        f.sfntRevision = 0x00010000
        f.copyright = ("Copyright (c) 1996-2017 The LilyPond authors. Glyph outlines taken from the "
                       "Emmentaler fonts, rescaled and placed for the program's symbol codes. "
                       "Licensed under the SIL Open Font License, Version 1.1.")
        f.appendSFNTName("English (US)", "License",
                         "This Font Software is licensed under the SIL Open Font License, Version 1.1.")
        f.appendSFNTName("English (US)", "License URL", "https://openfontlicense.org")
        self.out = f

    # A copy of a source glyph's outline, scaled.
    def layer(self, name, sx=BASE, sy=None, font=None):
        font = font or self.src
        if name not in font:
            sys.exit("build_music_font: source glyph %s missing" % name)
        lay = font[name].foreground.dup()
        lay.transform(psMat.scale(sx, sx if sy is None else sy))
        return lay

    @staticmethod
    def bbox(lay):
        return lay.boundingBox()

    @staticmethod
    def shift(lay, dx, dy):
        lay.transform(psMat.translate(dx, dy))
        return lay

    # Moves a layer so that the named side of its box lies on the origin.
    def place(self, lay, x="left", y="keep"):
        x0, y0, x1, y1 = self.bbox(lay)
        dx = {"left": -x0, "right": -x1, "centre": -(x0 + x1) / 2.0, "keep": 0.0}[x] if isinstance(x, str) else x
        dy = {"bottom": -y0, "top": -y1, "centre": -(y0 + y1) / 2.0, "keep": 0.0}[y] if isinstance(y, str) else y
        return self.shift(lay, dx, dy)

    def centre_at(self, lay, cx=None, cy=None):
        x0, y0, x1, y1 = self.bbox(lay)
        dx = 0.0 if cx is None else cx - (x0 + x1) / 2.0
        dy = 0.0 if cy is None else cy - (y0 + y1) / 2.0
        return self.shift(lay, dx, dy)

    def put(self, code, name, lay):
        g = self.out.createChar(code, name)
        g.foreground = lay
        g.removeOverlap()
        g.correctDirection()
        g.round()
        x0, _, x1, _ = g.boundingBox() if not g.foreground.isEmpty() else (0, 0, 0, 0)
        g.width = int(max(0, round(x1)))
        return g

    def head(self, name):
        x0, _, x1, _ = self.src[name].boundingBox()
        return self.layer(name, HEAD_WIDTH / (x1 - x0), BASE)

    def build(self):
        L, P = self.layer, self.place

        # Note heads: stem-down form, then the stem-up form at the next code.
        for code, name, src in ((65, "chead", "noteheads.s2"), (67, "mhead", "noteheads.s1"),
                                (71, "xhead", "noteheads.s2cross")):
            self.put(code, name, P(self.head(src), "left"))
            self.put(code + 1, name + "_up", P(self.head(src), "right"))
        self.put(69, "sbhead", P(L("noteheads.s0"), "left"))
        self.put(70, "bhead", P(L("noteheads.sM1"), "left"))

        # Accidentals, centred on the pitch, starting at the origin.
        for code, name, src in ((35, "sharp", "accidentals.sharp"), (36, "flat", "accidentals.flat"),
                                (37, "dsharp", "accidentals.doublesharp"), (38, "dflat", "accidentals.flatflat"),
                                (39, "natural", "accidentals.natural")):
            self.put(code, name, P(L(src), "left"))
        for code, name, src in ((40, "natsharp", "accidentals.sharp"), (41, "natflat", "accidentals.flat")):
            nat = P(L("accidentals.natural"), "left")
            second = P(L(src), "left")
            self.shift(second, self.bbox(nat)[2] + 0.15 * SPACE, 0)
            self.put(code, name, nat + second)

        # Clefs hang from the origin; the source origin is the clef's line.
        for code, name, src, line_below, centre_x in ((93, "tclef", "clefs.G", 4.6, 8.4),
                                                      (92, "aclef", "clefs.C", 3.0, 9.0),
                                                      (91, "bclef", "clefs.F", 1.0, 3.6)):
            lay = self.shift(L(src), 0, -line_below * SPACE)
            self.centre_at(lay, cx=(10.5 - centre_x) * PAGE_UNIT)
            self.put(code, name, lay)
        # Tablature clefs stand on the bottom line of 6- and 4-line staves
        # whose lines are 1.5 spaces apart.
        self.put(107, "tab", self.centre_at(P(L("clefs.tab"), "left"), cy=3.75 * SPACE))
        self.put(108, "tabs", self.centre_at(P(L("clefs.tab", BASE * 2 / 3), "left"), cy=2.25 * SPACE))

        # Dots and articulations.
        self.put(46, "dot", P(L("dots.dot"), "centre", "centre"))
        for code, name, src in ((116, "accent", "scripts.sforzato"), (119, "plus", "scripts.stopped"),
                                (122, "upbow", "scripts.upbow"), (121, "downbow", "scripts.downbow"),
                                (118, "fermatau", "scripts.ufermata"), (117, "fermatad", "scripts.dfermata"),
                                (113, "marcatou", "scripts.umarcato"), (112, "marcatod", "scripts.dmarcato"),
                                (115, "staccatissu", "scripts.ustaccatissimo"),
                                (114, "staccatissd", "scripts.dstaccatissimo"),
                                (111, "harmonic", "scripts.flageolet")):
            self.put(code, name, P(L(src), "centre", "bottom"))
        self.put(120, "tenuto", P(L("scripts.tenuto"), "centre", "centre"))
        dots = P(L("dots.dot"), "centre", "centre")
        upper = P(L("dots.dot"), "centre", "centre")
        self.shift(dots, 0, 1.5 * SPACE)
        self.shift(upper, 0, 2.5 * SPACE)
        self.put(125, "repeatdots", dots + upper)

        # Rests start at the origin; their heights are the source's.
        for code, name, src in ((43, "xrest", "rests.M2"), (44, "brest", "rests.M1"), (45, "sbrest", "rests.0"),
                                (47, "mrest", "rests.1"), (48, "crest", "rests.2"), (49, "qrest", "rests.3"),
                                (50, "sqrest", "rests.4"), (51, "dsqrest", "rests.5"), (52, "hdsqrest", "rests.6"),
                                (53, "shdsqrest", "rests.7")):
            self.put(code, name, P(L(src), "left"))

        # Flags: 1 is the eighth, 5 the 128th.
        for i in range(5):
            self.put(97 + 2 * i, "flagd%d" % (i + 1), L("flags.d%d" % (i + 3)))
            self.put(98 + 2 * i, "flagu%d" % (i + 1), self.shift(L("flags.u%d" % (i + 3)), 0, 19 * PAGE_UNIT))

        # The brace of joined staves: drawn at 2.21 times the group height in
        # points, so the glyph is 1/2.7625 of the em high, centred on the origin.
        brace = self.layer("brace49", font=self.brace)
        x0, y0, x1, y1 = self.bbox(brace)
        brace.transform(psMat.scale((EM / 2.7625) / (y1 - y0)))
        self.put(123, "bracket1", P(brace, "left", "centre"))

        # Octave marks of clefs: 1.5 spaces high, standing on the origin.
        mark = 1.5 * SPACE / 500.0
        self.put(78, "clefs8", P(L("eight", mark), "left", "bottom"))
        one = P(L("one", mark), "left", "bottom")
        five = P(L("five", mark), "left", "bottom")
        self.shift(five, self.bbox(one)[2] + 0.05 * SPACE, 0)
        self.put(79, "clefs15", one + five)

        # Time signatures.
        self.put(80, "common_time", P(L("timesig.C44"), "left"))
        self.put(81, "cut_time", P(L("timesig.C22"), "left"))
        for d, src in enumerate(("zero", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine")):
            self.put(54 + d, "ts%d" % d, P(L(src), "left", "bottom"))
        # The plus of additive signatures: centred one page unit above its
        # origin, which the drawing puts one unit below the staff's middle.
        plus = P(L("plus", BASE * 1.5), "left")
        self.put(42, "ts_plus", self.centre_at(plus, cy=PAGE_UNIT))

        # Small note values of the timing marks, on a 12-unit text line.
        self.build_time_counts()

        # Pedal marks and ornaments.
        self.put(161, "pedalengage", P(L("pedal.Ped"), "left", "bottom"))
        self.put(162, "pedalrelease", P(L("pedal.*"), "left", "bottom"))
        self.put(168, "trill", P(L("scripts.trill"), "left", "bottom"))
        self.put(169, "mordentu", P(L("scripts.prall"), "left", "bottom"))
        self.put(170, "mordentl", P(L("scripts.mordent"), "left", "bottom"))
        self.put(172, "turn", P(L("scripts.turn"), "left", "top"))
        self.put(174, "turni", P(L("scripts.reverseturn"), "left", "top"))
        coda = self.src["scripts.coda"].boundingBox()
        self.put(176, "coda", P(L("scripts.coda", 3 * SPACE / (coda[3] - coda[1])), "left", "bottom"))
        self.put(177, "segno", P(L("scripts.segno"), "left", "bottom"))

    def build_time_counts(self):
        small = 0.5
        stem_top = 190.0
        stem_width = 10.0

        def head(src, width_scale=None):
            if width_scale:
                x0, _, x1, _ = self.src[src].boundingBox()
                lay = self.layer(src, HEAD_WIDTH / (x1 - x0) * small, BASE * small)
            else:
                lay = self.layer(src, BASE * small)
            return self.place(lay, "left", "bottom")

        def stemmed(head_src, flags):
            h = head(head_src, True)
            x0, y0, x1, y1 = self.bbox(h)
            stem = fontforge.contour()
            cy = (y0 + y1) / 2.0
            stem.moveTo(x1 - stem_width, cy)
            stem.lineTo(x1 - stem_width, stem_top)
            stem.lineTo(x1, stem_top)
            stem.lineTo(x1, cy)
            stem.closed = True
            lay = h
            lay += stem
            if flags:
                flag = self.layer("flags.u%d" % (flags + 2), BASE * small)
                self.shift(flag, x1 - stem_width, stem_top)
                lay = lay + flag
            return lay

        # timecount k is the value of 8 * 2^k ticks (7 a whole note, 5 a quarter).
        for k in range(9):
            code = 90 - k
            name = "timecount%d" % k
            if k == 8:
                lay = head("noteheads.sM1")
            elif k == 7:
                lay = head("noteheads.s0")
            elif k == 6:
                lay = stemmed("noteheads.s1", 0)
            else:
                lay = stemmed("noteheads.s2", 5 - k)
            self.put(code, name, lay)

    def write(self, path):
        self.out.selection.all()
        self.out.generate(path, flags=("opentype", "no-FFTM-table"))


def write_notice(path, copyright_file):
    """The licence notice shipped beside the font: the upstream copyright and
    the full licence text, taken from Debian's copyright file of the source."""
    licence = []
    try:
        with open(copyright_file, encoding="utf-8") as fh:
            lines = fh.read().splitlines()
    except OSError:
        sys.exit("build_music_font: cannot read %s" % copyright_file)
    inside = False
    for line in lines:
        if line.startswith("License: OFL-1.1") and not inside:
            # The stand-alone licence paragraph carries the text on indented lines.
            inside = True
            licence = []
            continue
        if inside:
            if line.startswith(" "):
                body = line[1:]
                licence.append("" if body == "." else body)
            else:
                if licence:
                    break
                inside = False
    if not licence:
        sys.exit("build_music_font: no licence text found in %s" % copyright_file)
    text = [
        "NOTAVX__.TTF (font family \"%s\")" % FAMILY,
        "",
        "This font is derived from the Emmentaler fonts of LilyPond:",
        "Copyright (c) 1996-2017 The LilyPond authors (lilypond.org),",
        "with Reserved Font Names \"Emmentaler\" and \"Feta\".",
        "",
        "Modifications: selected glyph outlines were rescaled, moved and combined",
        "and placed at the character codes used by Quillmark Cantorixon; the font",
        "is renamed and does not use the Reserved Font Names.",
        "",
        "The font is licensed under the SIL Open Font License, Version 1.1:",
        "",
    ] + licence
    with open(path, "w", encoding="utf-8", newline="\n") as fh:
        fh.write("\n".join(text) + "\n")


def main():
    args = parse_args()
    if "SOURCE_DATE_EPOCH" not in os.environ:
        sys.exit("build_music_font: SOURCE_DATE_EPOCH must be set for a reproducible font")
    builder = Builder(find_source_dir(args.source_dir))
    builder.build()
    root, ext = os.path.splitext(args.output)
    tmp = root + ".partial" + ext
    builder.write(tmp)
    os.replace(tmp, args.output)
    write_notice(args.notice, args.copyright_file)


if __name__ == "__main__":
    main()
