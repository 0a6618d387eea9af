// Directions, dynamics, tempo sounds, lyrics and harmony elements of the
// MusicXML export, written for the score text descriptions.
#include <cmath>
#include <cstdint>
#include <string>

#include "common/text_helpers.h"
#include "exchange/musicxml_text_descriptions.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"
#include "score/performance_terms.h"

namespace cx {

namespace {

// Sound values of the dynamic codes 1..10 (index 0 unused).
constexpr int kSoundDynamics[11] = {0, 11, 26, 40, 54, 69, 83, 98, 112, 127, 141};

// Element texts of the dynamic codes 1..19.
const char* dynamicsElement(int code) {
    // Each text ends in the slash of an empty tag, which writeDynamicsElement hands to
    // writeEmptyElement as it stands. A code outside 1..19 gives an empty text instead of reading
    // past the table.
    static constexpr const char* kTable[20] = {"",     "pppp/", "ppp/",   "pp/",         "p/",   "mp/",
                                               "mf/",  "f/",    "ff/",    "fff/",        "ffff/", "sp/",
                                               "sf/",  "sfz/",  "fz/",    "fp/",         "cresc/", "crescendo/",
                                               "dim/", "diminuendo/"};
    return code >= 1 && code <= 19 ? kTable[code] : "";
}

// Only the first degreeCount entries of degrees belong to the row; the rest keep their defaults,
// so a loop over them must stop at degreeCount.
struct ChordKindRow {
    int typeId;
    std::u16string_view suffix;
    const char* kind;
    int degreeCount;
    HarmonyDegree degrees[3];
};

constexpr const char* kAdd = "add";
constexpr const char* kSubtract = "subtract";
constexpr const char* kAlter = "alter";

// Searched in this order; the first row whose suffix begins the chord's
// suffix (without regard to case) gives the kind and degrees.
constexpr ChordKindRow kChordKinds[] = {
    {4, u"5(no3rd)", "major", 1, {{3, 0, kSubtract}}},
    {4, u"5", "major", 1, {{3, 0, kSubtract}}},
    {4, u"5(omit3)", "major", 1, {{3, 0, kSubtract}}},
    {28, u"m9(maj7)", "major-minor", 1, {{9, 0, kAdd}}},
    {2, u"m(maj7)", "minor", 1, {{7, 0, kAdd}}},
    {3, u"m(add9)", "minor", 1, {{9, 0, kAdd}}},
    {21, u"maj7#11", "major-seventh", 1, {{11, 1, kAdd}}},
    {36, u"13sus4", "suspended-fourth", 3, {{7, 0, kAdd}, {9, 0, kAdd}, {13, 0, kAdd}}},
    {39, u"aug7b9", "dominant", 2, {{7, 0, kAdd}, {9, -1, kAdd}}},
    {40, u"aug7#9", "dominant", 2, {{7, 0, kAdd}, {9, 1, kAdd}}},
    {16, u"7b5#9", "dominant", 2, {{5, -1, kAlter}, {9, 1, kAdd}}},
    {22, u"7sus4", "suspended-fourth", 1, {{7, 0, kAdd}}},
    {29, u"9sus4", "suspended-fourth", 2, {{7, 0, kAdd}, {9, 0, kAdd}}},
    {35, u"maj13", "major-13th", 0, {}},
    {5, u"sus2", "suspended-second", 0, {}},
    {6, u"sus4", "suspended-fourth", 0, {}},
    {11, u"m6/9", "minor-sixth", 1, {{9, 0, kAdd}}},
    {17, u"7#11", "dominant", 1, {{11, 1, kAdd}}},
    {19, u"m7b5", "half-diminished", 0, {}},
    {20, u"maj7", "major-seventh", 0, {}},
    {25, u"maj9", "major-ninth", 0, {}},
    {27, u"m9b5", "minor-ninth", 1, {{5, -1, kAlter}}},
    {30, u"add9", "major", 1, {{9, 0, kAdd}}},
    {38, u"aug7", "augmented", 1, {{7, 0, kAdd}}},
    {41, u"aug9", "augmented", 1, {{9, 0, kAdd}}},
    {44, u"+7b9", "augmented", 2, {{7, 0, kAdd}, {9, -1, kAdd}}},
    {45, u"+7#9", "augmented", 2, {{7, 0, kAdd}, {9, 1, kAdd}}},
    {48, u"dim7", "diminished-seventh", 0, {}},
    {8, u"6/9", "major-sixth", 1, {{9, 0, kAdd}}},
    {9, u"mb6", "minor", 1, {{6, -1, kAdd}}},
    {13, u"7b5", "dominant", 2, {{5, -1, kAlter}, {9, -1, kAdd}}},
    {14, u"7b9", "dominant", 1, {{9, -1, kAdd}}},
    {15, u"7#9", "dominant", 1, {{9, 1, kAdd}}},
    {24, u"9b5", "dominant-ninth", 1, {{5, -1, kAlter}}},
    {32, u"m11", "minor-11th", 0, {}},
    {34, u"m13", "minor-13th", 2, {{9, 0, kSubtract}, {11, 0, kSubtract}}},
    {37, u"aug", "augmented", 0, {}},
    {47, u"dim", "diminished", 0, {}},
    {10, u"m6", "minor-sixth", 0, {}},
    {18, u"m7", "minor-seventh", 0, {}},
    {26, u"m9", "minor-ninth", 0, {}},
    {31, u"11", "dominant-11th", 0, {}},
    {33, u"13", "dominant-13th", 2, {{5, 0, kSubtract}, {11, 0, kSubtract}}},
    {43, u"+7", "augmented", 1, {{7, 0, kAdd}}},
    {46, u"+9", "augmented", 1, {{9, 0, kAdd}}},
    {1, u"m", "minor", 0, {}},
    {7, u"6", "major-sixth", 0, {}},
    {12, u"7", "dominant", 0, {}},
    {23, u"9", "dominant-ninth", 0, {}},
    {42, u"+", "augmented", 0, {}},
};
// Plain major, for a chord whose suffix matches no row, such as "C" with nothing after its root.
constexpr ChordKindRow kDefaultChordKind = {0, u"", "major", 0, {}};

// The result is an element name with its position attributes, so it can serve for the opening tag
// only; the callers give the bare name again for the closing one.
std::string directionTypeName(std::string_view element, const CNiffDescriptionText& d) {
    return std::string(element) + " " + formatRelativePosition(d.x, d.y);
}

}  // namespace

// Until an absolute tempo word sets absoluteTempoSeen, a relative word leaves the tempo where it
// is. resetPartState calls this, so that the last tempo of one part does not become the base of
// the next.
void MusicXmlWriter::resetSoundTempo() {
    MusicXmlExportState& state = musicXmlExportState();
    state.currentSoundTempo = 80;
    state.absoluteTempoSeen = 0;
}

// The frame shared by directions of different kinds: the description itself writes what stands
// inside direction-type and what follows it. MusicXML wants the direction-type first, so the tail
// must come after it is closed.
void MusicXmlWriter::writeDirection(const CNiffDescriptionTextRelative& d) {
    openElementWithAttribute("direction placement", "above");
    openElement("direction-type");
    d.WriteDirectionType(*this);
    closeElement("direction-type");
    d.WriteDirectionTail(*this);
    closeElement("direction");
}

void MusicXmlWriter::writeWords(const CNiffDescriptionText& d) {
    writeTextElement(directionTypeName("words", d), d.text.text, "words");
}

// Reads a whole text of the form note, up to two dots, equals sign, number, with spaces allowed
// between the parts. Anything else gives nullopt, and tempoOfText then tries its next form. A
// quarter with one dot, "=" and 120 gives quarters 1.5 and perMinute 120.
std::optional<NoteSignTempo> noteSignTempo(std::u16string_view text) {
    // The small notes of the music text: 1 a thirty-second .. 6 a whole
    // note, 7 a dot after one.
    static constexpr const char* kUnits[7] = {"", "32nd", "16th", "eighth", "quarter", "half", "whole"};
    static constexpr double kQuarters[7] = {0, 0.125, 0.25, 0.5, 1, 2, 4};
    std::size_t i = 0;
    const auto skipSpaces = [&] {
        while (i < text.size() && text[i] == u' ') ++i;
    };
    skipSpaces();
    if (i >= text.size() || text[i] < 1 || text[i] > 6) return std::nullopt;
    NoteSignTempo mark;
    const int code = text[i++];
    mark.beatUnit = kUnits[code];
    mark.quarters = kQuarters[code];
    // Each dot adds half of what was added before it: a half note with two dots is 2 + 1 + 0.5 =
    // 3.5 quarters. A third dot is left unread and fails the test for the equals sign below.
    for (double add = kQuarters[code] / 2; i < text.size() && text[i] == 7 && mark.dots < 2; ++i, add /= 2) {
        ++mark.dots;
        mark.quarters += add;
    }
    skipSpaces();
    if (i >= text.size() || text[i] != u'=') return std::nullopt;
    ++i;
    skipSpaces();
    int digits = 0;
    // Four digits at most keep perMinute far from overflowing; a fifth stays unread, and the
    // end-of-text test then refuses the mark.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 4; ++i, ++digits)
        mark.perMinute = mark.perMinute * 10 + (text[i] - u'0');
    skipSpaces();
    if (digits == 0 || i != text.size() || mark.perMinute <= 0) return std::nullopt;
    return mark;
}

// Writes the number as it stands in the text, per beat unit; only tempoOfText converts it to
// quarters. MusicXML places the dots between beat-unit and per-minute.
void MusicXmlWriter::writeMetronome(const CNiffDescriptionText& d, const NoteSignTempo& mark) {
    openElement(directionTypeName("metronome", d));
    writeTextElement("beat-unit", std::string_view(mark.beatUnit));
    for (int k = 0; k < mark.dots; ++k) writeEmptyElement("beat-unit-dot/");
    writeIntElement("per-minute", mark.perMinute);
    closeElement("metronome");
}

void MusicXmlWriter::writeOffset() { writeIntElement("offset", 0); }

// Tries a tempo word, then a note sign with a number, then a metronome mark; a text that is none
// of them returns the current tempo. The current tempo is only read here, and writeSoundTempo
// stores the new one, but absoluteTempoSeen is already set here.
int MusicXmlWriter::tempoOfText(std::u16string_view text) {
    MusicXmlExportState& state = musicXmlExportState();
    const std::int32_t current = state.currentSoundTempo;
    std::int64_t tempo = current;
    int kind = 0;
    int value = 0;
    if (parseTempoWord(text, kind, value)) {
        if (kind == kTermTempo) {
            tempo = value;
            state.absoluteTempoSeen = 1;
        } else if (kind == kTermRelativeTempo && state.absoluteTempoSeen) {
            // A relative word is a percentage of the current tempo: 80 at 120 gives 96, and the
            // same word again gives 76, since the result becomes the next base and the division
            // truncates. The product is taken in 64 bits so that it cannot overflow.
            tempo = static_cast<std::int64_t>(value) * current / 100;
        }
    } else if (const auto sign = noteSignTempo(text)) {
        // The sound tempo counts quarters per minute: an eighth = 61 is 61 * 0.5 = 30.5, rounded
        // to 31.
        tempo = std::llround(sign->perMinute * sign->quarters);
    } else {
        int mark = current;
        if (parseMetronomeMark(text, mark)) tempo = mark;
    }
    // A slow mark can round to 0 (a thirty-second = 3 is 0.375), and a base of 0 would hold later
    // relative words at 0.
    if (tempo < 1) tempo = 1;
    // Repeated relative words cannot make the value run past an int.
    if (tempo > 100000) tempo = 100000;
    return static_cast<int>(tempo);
}

void MusicXmlWriter::writeSoundTempo(std::u16string_view tempoText) {
    // MusicXML places offset before sound in a direction, so it is written before it is known
    // whether a sound follows.
    writeOffset();
    const int tempo = tempoOfText(tempoText);
    MusicXmlExportState& state = musicXmlExportState();
    if (tempo == state.currentSoundTempo) return;
    writeElementWithId("sound tempo", tempo, "", "/");
    state.currentSoundTempo = tempo;
}

// Codes 16 to 19, the crescendo and diminuendo words, have an element text but are not written as
// dynamics, and a code outside 1..15 writes nothing.
void MusicXmlWriter::writeDynamicsDirection(const CNiffDescriptionTextRelative& d) {
    const int code = dynamicCode(d.text.text);
    if (code >= 1 && code <= 15) writeDirection(d);
}

void MusicXmlWriter::writeDynamicsElement(const CNiffDescriptionText& d) {
    openElement(directionTypeName("dynamics", d));
    writeEmptyElement(dynamicsElement(dynamicCode(d.text.text)));
    closeElement("dynamics");
}

// Codes 11 to 15, from sp to fp, have no single loudness in the table, so they get the offset
// alone. Code 7, f, gives 98.
void MusicXmlWriter::writeSoundDynamics(const CNiffDescriptionText& d) {
    writeOffset();
    const int code = dynamicCode(d.text.text);
    if (code >= 1 && code <= 10) writeElementWithId("sound dynamics", kSoundDynamics[code], "", "/");
}

// Verses count from 0 in the description and from 1 in MusicXML. Each syllable is written as a
// word of its own, without a link to its neighbours.
void MusicXmlWriter::writeLyric(const CNiffDescriptionTextLyric& d) {
    openElementWithId("lyric number", d.verse + 1);
    writeTextElement("syllabic", "single");
    writeTextElement("text", d.text.text);
    closeElement("lyric");
}

void MusicXmlWriter::writeHarmony(const CNiffDescriptionTextGuitarChordForMXML& d) {
    const std::u16string& name = d.text.text;
    // The suffix starts after the root letter, and after its accidental sign if there is one:
    // "F#m7b5" skips two characters and leaves "m7b5".
    const std::size_t skip = d.rootAlter != 0 ? 2 : 1;
    const std::u16string_view suffix = name.size() > skip ? std::u16string_view(name).substr(skip) : u"";
    const ChordKindRow* row = nullptr;
    // A longer suffix must stand before a shorter one that begins it: "m7b5" also begins with "m7"
    // and "m", and would come out as a minor seventh or plain minor if those rows came first.
    for (const ChordKindRow& r : kChordKinds) {
        if (compareNoCaseN(r.suffix, suffix, r.suffix.size()) == 0) {
            row = &r;
            break;
        }
    }
    if (!row) {
        // Only a chord of type 0 may fall back to major; for another type the export fails here,
        // before the harmony element is opened, instead of writing a wrong kind.
        throwWriterErrorUnless(d.chordType == 0);
        row = &kDefaultChordKind;
    }
    openElement("harmony");
    openElement("root");
    writeCharElement("root-step", d.rootStep);
    if (d.rootAlter != 0) writeIntElement("root-alter", d.rootAlter);
    closeElement("root");
    writeTextElement("kind", std::string_view(row->kind));
    // Step and alteration are both compared, so a bass on the same letter with another accidental
    // still counts as a different bass.
    if (d.bassStep != d.rootStep || d.bassAlter != d.rootAlter) {
        openElement("bass");
        writeCharElement("bass-step", d.bassStep);
        if (d.bassAlter != 0) writeIntElement("bass-alter", d.bassAlter);
        closeElement("bass");
    }
    // Notes the kind does not include, or changes: "7b9" is written as dominant plus a degree of
    // value 9, alter -1, type add. MusicXML wants the degrees after kind and bass.
    for (int i = 0; i < row->degreeCount; ++i) {
        const HarmonyDegree& g = row->degrees[i];
        openElement("degree");
        writeIntElement("degree-value", g.value);
        writeIntElement("degree-alter", g.alter);
        writeTextElement("degree-type", std::string_view(g.type));
        closeElement("degree");
    }
    closeElement("harmony");
}

}  // namespace cx
