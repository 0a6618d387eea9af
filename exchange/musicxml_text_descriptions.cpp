// The MusicXML side of the score text descriptions: relative texts write a
// direction through the export's writer, tempo texts add their sound tempo,
// dynamic marks a dynamics element and sound, lyrics a lyric element, chord
// symbols a harmony element and hairpins their wedges.
#include "exchange/musicxml_text_descriptions.h"

#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"
#include "exchange/staff_field_decoding.h"
#include "score/chord_symbol.h"

namespace cx {

// Sharps and flats of the same sound have codes of their own, so the spelling is kept: code 1 is C
// with +1, code 2 is D with -1. The range is checked before the table is indexed.
ChordNoteSpelling chordNoteSpelling(int code) {
    static constexpr ChordNoteSpelling kSpellings[17] = {
        {u'C', 0},  {u'C', 1}, {u'D', -1}, {u'D', 0},  {u'D', 1}, {u'E', -1}, {u'E', 0}, {u'F', 0}, {u'F', 1},
        {u'G', -1}, {u'G', 0}, {u'G', 1},  {u'A', -1}, {u'A', 0}, {u'A', 1},  {u'B', -1}, {u'B', 0}};
    throwWriterErrorUnless(code >= 0 && code <= 16);
    return kSpellings[code];
}

void CNiffDescriptionTextGuitarChordForMXML::ReadText(const std::uint8_t* record, int version) {
    hasChordSymbol = cx::hasChordSymbol(record, version) ? 1 : 0;
    // The other fields keep their earlier values here, so hasChordSymbol must be tested before
    // they are used, as WriteDirection does.
    if (!hasChordSymbol) return;
    const ChordSymbolFields c = decodeChordSymbol(record, version);
    // Root and bass are both spelled before any of the name, step or type fields is set, so a bad
    // code throws without leaving them half filled.
    const ChordNoteSpelling root = chordNoteSpelling(c.root);
    const ChordNoteSpelling bass = chordNoteSpelling(c.bass);
    text.text = buildChordName(c.root, c.kind, c.bass);
    rootStep = root.step;
    rootAlter = root.alter;
    bassStep = bass.step;
    bassAlter = bass.alter;
    chordType = c.kind;
}

void CNiffDescriptionTextGuitarChordForMXML::WriteDirection(MusicXmlWriter& writer) const {
    if (hasChordSymbol) writer.writeHarmony(*this);
}

void CNiffDescriptionTextRelative::WriteDirection(MusicXmlWriter& writer) const { writer.writeDirection(*this); }

void CNiffDescriptionTextRelative::WriteDirectionType(MusicXmlWriter& writer) const { writer.writeWords(*this); }

void CNiffDescriptionTextRelative::WriteDirectionTail(MusicXmlWriter& writer) const { writer.writeOffset(); }

void CNiffDescriptionTextTempo::WriteDirectionType(MusicXmlWriter& writer) const {
    // A mark that noteSignTempo can parse, a note sign with " = " and a number, becomes a
    // metronome element; anything else is written as plain words.
    if (const auto mark = noteSignTempo(markText)) writer.writeMetronome(*this, *mark);
    else writer.writeWords(*this);
}

void CNiffDescriptionTextTempo::WriteDirectionTail(MusicXmlWriter& writer) const {
    // The displayed text stands in when there is no separate mark text. Both branches are made
    // views so that they share one type and neither string is copied.
    writer.writeSoundTempo(markText.empty() ? std::u16string_view(text.text) : std::u16string_view(markText));
}

void CNiffDescriptionTextDynamic::WriteDirection(MusicXmlWriter& writer) const {
    // Dynamics take their own direction method instead of writeDirection; the two methods below
    // supply the dynamics element and its sound.
    writer.writeDynamicsDirection(*this);
}

void CNiffDescriptionTextDynamic::WriteDirectionType(MusicXmlWriter& writer) const {
    writer.writeDynamicsElement(*this);
}

void CNiffDescriptionTextDynamic::WriteDirectionTail(MusicXmlWriter& writer) const {
    writer.writeSoundDynamics(*this);
}

void CNiffDescriptionTextLyric::WriteDirection(MusicXmlWriter& writer) const { writer.writeLyric(*this); }

void CNiffDescriptionHairpin::WriteWedge(MusicXmlWriter& writer, bool isStop) const {
    writer.writeWedge(*this, isStop);
}

}  // namespace cx
