// The element writers of the MusicXML export: note types, ties, notations,
// slurs, tuplets, hairpins, barlines, measures, voice moves, attributes and
// the work and identification block.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "exchange/look_ahead_readers.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"
#include "exchange/staff_field_decoding.h"
#include "exchange/staff_reader.h"
#include "score/score_document.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

// ---------------------------------------------------------------------------
// Tables.

std::string_view noteTypeName(int code) {
    // Each code doubles the length of the one before, from 0 for a 128th to 8 for a breve. Other
    // codes give an empty name, for which writeNoteType leaves the type element out.
    static constexpr std::string_view kNames[9] = {"128th", "64th", "32nd",  "16th", "eighth",
                                                   "quarter", "half", "whole", "breve"};
    return code >= 0 && code <= 8 ? kNames[code] : std::string_view();
}

std::string_view noteTypeForDenominator(std::int32_t denominator) {
    switch (denominator) {
        case 1: return "whole";
        case 2: return "half";
        case 4: return "quarter";
        case 8: return "eighth";
        case 16: return "16th";
        case 32: return "32nd";
        case 64: return "64th";
        case 128: return "128th";
        default: return {};
    }
}

// An empty name means that the code belongs to another group. The codes of the articulation,
// technical and fermata functions do not overlap, so writeMarks can pass the same mask to each and
// a mark comes out once, in the element where it belongs. A code added here must not also be in
// one of the others.
std::string_view articulationName(int code) {
    switch (code) {
        case 1: return "strong-accent/";
        case 2: return "accent/";
        case 3: return "tenuto/";
        case 4: return "staccato/";
        case 12: return "staccatissimo/";
        default: return {};
    }
}

std::string_view technicalName(int code) {
    switch (code) {
        case 5: return "down-bow/";
        case 6: return "up-bow/";
        case 7: return "open-string/";
        case 11: return "stopped/";
        default: return {};
    }
}

std::string_view fermataName(int code) { return code == 8 ? "fermata/" : std::string_view(); }

// Ornament codes are numbered apart from the mark codes: 5 is a turn here and a down-bow in
// technicalName. Below MusicXML 2.0 code 6 is written as a plain turn.
std::string_view ornamentName(int code) {
    switch (code) {
        case 1: return "mordent/";
        case 2: return "inverted-mordent/";
        case 5: return "turn/";
        case 6: return musicXmlVersion >= 2.0f ? "inverted-turn/" : "turn/";
        case 7: return "trill-mark/";
        default: return {};
    }
}

std::string_view accidentalName(int code) {
    static constexpr std::string_view kNames[8] = {"",      "double-flat",  "flat",         "natural",
                                                   "sharp", "double-sharp", "natural-flat", "natural-sharp"};
    return code >= 1 && code <= 7 ? kNames[code] : std::string_view();
}

// Converts score units to tenths and shifts y by 20 tenths: with a scale of 0.5, x 30 and y 10
// give relative-x 15 and relative-y -15. The text has no closing slash, so a caller writing an
// empty element adds it.
std::string formatRelativePosition(std::int32_t x, std::int32_t y) {
    const double scale = musicXmlExportState().tenthsScale;
    const auto tenths = [](double v) {
        // Converting a double that does not fit an int is undefined, so a value out of range
        // becomes 0. The negated test also catches NaN, for which both comparisons are false.
        if (!(v > -2.0e9 && v < 2.0e9)) return 0;
        return static_cast<int>(v);
    };
    const int xs = tenths(x * scale);
    const int ys = tenths(y * scale - 20.0);
    return "relative-y=\"" + std::to_string(ys) + "\" relative-x=\"" + std::to_string(xs) + "\"";
}

// ---------------------------------------------------------------------------
// Notes.

void MusicXmlWriter::writeNoteType(int code) {
    const std::string_view name = noteTypeName(code);
    if (!name.empty()) writeTextElement("type", name);
}

// Returns bit 2 if the note ends a tie and bit 1 if it starts one, the same flags that writeTied
// reads. A note in the middle of a chain returns 3. The open flag of the voice and key carries the
// tie from one note to the next, and it is kept up to date even when tieElements is false and no
// tag is written.
int MusicXmlWriter::writeTies(std::size_t record, int staff, int voice, int key, bool noLookAhead,
                              const BarTimingState& timing, bool barOverflow, bool contentSinceSystemBreak,
                              bool noteSinceSystemBreak, bool tieElements) {
    if (voice < 0) voice = 0;
    // Both values index openTies below, so a voice above 3 or a key outside 0..31 must stop the
    // export here.
    throwWriterErrorUnless(voice <= 3 && key >= 0 && key <= 31);
    auto& open = openTies[static_cast<std::size_t>(voice)][static_cast<std::size_t>(key)];
    int result = 0;
    if (open) {
        if (tieElements) writeEmptyElement("tie type=\"stop\"/");
        // Cleared before the search for a following tie, so that a note that ends one tie can open
        // the next in the same slot.
        open = 0;
        result = 2;
    }
    if (!tieRequested) return result;
    const bool tab = model().staves.staffTabFlags[static_cast<std::size_t>(partStaff)] != 0;
    // On a staff without tablature the search uses the key less 12: key 20 is looked up as 8.
    const int lookKey = tab ? key : key - 12;
    if (!noLookAhead) {
        // The search runs in a reader of its own, set to this record and given the timing the
        // caller has reached. A start is written only if the search succeeds; otherwise the open
        // flag would make the next note of this key write a stop that belongs to no tie.
        CNVReader plain(model());
        plain.AttachAt(record, staff);
        plain.RestoreState(timing, barOverflow, contentSinceSystemBreak, noteSinceSystemBreak, staff);
        if (tieFollows(plain, lookKey, voice)) {
            if (tieElements) writeEmptyElement("tie type=\"start\"/");
            result |= 1;
            open = 1;
        }
    }
    return result;
}

bool MusicXmlWriter::inTuplet(int voice) const {
    // The pending flag covers the first note of a tuplet, because tupletOpen is set only when
    // writeTuplets writes the start. That flag is one for the whole writer, while the open flags
    // are kept for each voice.
    return tupletStartPending || tupletOpen[static_cast<std::size_t>(voice < 0 ? 0 : voice & 3)];
}

// Writes how many notes stand in the time of how many. A triplet of eighths has ratio 3/8 and span
// 1/4: the larger denominator is 8, the span becomes 2/8, and the result is 3 actual notes, 2
// normal notes, type eighth. The denominator is capped at the divisions of a whole note. With
// member set, it is written even when no tuplet is pending or open.
void MusicXmlWriter::writeTimeModification(int divisionsPerQuarter, int voice, bool member) {
    const auto v = static_cast<std::size_t>(voice < 0 ? 0 : voice & 3);
    if (!member && !inTuplet(voice)) return;
    const TupletRecord& t = tupletDefinition[v];
    CBeatCounter span = t.span;
    std::int32_t d = std::max(t.ratio.denominator, span.denominator);
    d = std::min(d, 4 * divisionsPerQuarter);
    span.ScaleToDenominator(d);
    openElement("time-modification");
    writeIntElement("actual-notes", t.ratio.numerator);
    writeIntElement("normal-notes", span.numerator);
    writeTextElement("normal-type", noteTypeForDenominator(span.denominator));
    closeElement("time-modification");
}

CBeatCounter MusicXmlWriter::tupletScaledDuration(const CBeatCounter& duration, int voice) const {
    const auto v = static_cast<std::size_t>(voice < 0 ? 0 : voice & 3);
    CBeatCounter factor(1, 1);
    if (tupletStartPending || tupletOpen[v]) {
        const TupletRecord& t = tupletDefinition[v];
        // The factor is sounding time over written time: for a triplet of eighths 1/4 divided by
        // 3/8 is 2/3, so a written 1/8 lasts 1/12. Outside a tuplet the factor is 1.
        factor = t.span.DividedBy(CBeatCounter(t.ratio.numerator, t.ratio.denominator));
    }
    CBeatCounter result = duration.Times(factor);
    result.Normalise();
    return result;
}

// The inner writers call requireSection only when they have something to write, so that a note
// without marks, slurs, ties or tuplets gets no empty notations element. The slur and tuplet
// countdowns advance here: a note that shares its time with one already counted must pass
// withSlursAndTuplets false, or its duration would be taken off twice.
void MusicXmlWriter::writeNotations(int voice, std::int32_t duration, int stringNumber, int fret,
                                    std::uint32_t markMask, int tiedFlags, bool withSlursAndTuplets, bool suppress) {
    CXMLOptionalSection notations("notations");
    enterSection(notations);
    writeOrnaments(pendingOrnament);
    writeMarks(stringNumber, fret, markMask);
    if (!suppress) {
        if (withSlursAndTuplets) writeSlurs(voice, duration);
        writeTied(tiedFlags);
        if (withSlursAndTuplets) writeTuplets(voice, duration);
    }
    leaveSection();
}

void MusicXmlWriter::writeOrnaments(int code) {
    CXMLOptionalSection ornaments("ornaments");
    enterSection(ornaments);
    const std::string_view name = ornamentName(code);
    if (!name.empty()) {
        requireSection();
        writeEmptyElement(name);
    }
    leaveSection();
}

void MusicXmlWriter::writeMarks(int stringNumber, int fret, std::uint32_t markMask) {
    {
        CXMLOptionalSection articulations("articulations");
        enterSection(articulations);
        writeMarkList(markMask, articulationName);
        leaveSection();
    }
    {
        CXMLOptionalSection technical("technical");
        enterSection(technical);
        writeMarkList(markMask, technicalName);
        writeStringAndFret(stringNumber, fret);
        leaveSection();
    }
    // MusicXML places a fermata directly in notations, so it has no section of its own here.
    writeMarkList(markMask, fermataName);
}

// Bit n - 1 of the mask stands for code n: 0x88 has bits 3 and 7 set, codes 4 and 8, a staccato
// and a fermata. The section is required only once a name is found, which keeps an empty group out
// of the file.
void MusicXmlWriter::writeMarkList(std::uint32_t markMask, std::string_view (*nameOf)(int)) {
    for (int code = 1; code <= 12; ++code) {
        if (!(markMask & (1u << (code - 1)))) continue;
        const std::string_view name = nameOf(code);
        if (name.empty()) continue;
        requireSection();
        writeEmptyElement(name);
    }
}

void MusicXmlWriter::writeStringAndFret(int stringNumber, int fret) {
    const auto s = static_cast<std::size_t>(partStaff);
    // Only notes on tablature have a string and fret, and bit 0x80 of the string number marks a
    // note without them.
    if (model().staves.staffTabFlags[s] == 0 || (stringNumber & 0x80)) return;
    requireSection();
    writeIntElement("string", model().staves.staffTabTypes[s] - static_cast<std::int8_t>(stringNumber) + 1);
    writeIntElement("fret", fret & 0xFF);
}

// The stop comes before the start, so that a note in the middle of a chain closes the old tie
// before it opens the new one.
void MusicXmlWriter::writeTied(int flags) {
    if (!(flags & 3)) return;
    requireSection();
    if (flags & 2) writeEmptyElement("tied type=\"stop\"/");
    if (flags & 1) writeEmptyElement("tied type=\"start\"/");
}

// ---------------------------------------------------------------------------
// Slurs and tuplets.

void MusicXmlWriter::recordSlur(int voice, std::int32_t length) {
    // Takes the first slot that is not open. The slot becomes open only when writeSlurs writes the
    // start at a note of this voice. With each slot in use the slur is left out.
    for (int slot = 0; slot < kSlurSlots; ++slot) {
        const auto i = static_cast<std::size_t>(slot);
        if (slurOpen[i]) continue;
        slurStartPending = 1;
        slurRemaining[i] = length;
        slurVoice[i] = voice;
        return;
    }
}

// The slot index plus 1 is the slur number, which pairs a start with its stop when slurs overlap.
// The duration of the starting note is not subtracted: a length of 12 followed by notes of 4, 4
// and 4 stops at the third of them. Start and stop therefore fall on different notes.
void MusicXmlWriter::writeSlurs(int voice, std::int32_t duration) {
    for (int slot = 0; slot < kSlurSlots; ++slot) {
        const auto i = static_cast<std::size_t>(slot);
        if (slurVoice[i] != voice) continue;
        if (slurStartPending && !slurOpen[i]) {
            requireSection();
            writeElementWithId("slur type=\"start\" number", slot + 1, "", "/");
            slurOpen[i] = 1;
            slurStartPending = 0;
        } else if (slurOpen[i]) {
            slurRemaining[i] -= duration;
            if (slurRemaining[i] <= 0) {
                requireSection();
                writeElementWithId("slur type=\"stop\" number", slot + 1, "", "/");
                slurOpen[i] = 0;
                slurStartPending = 0;
            }
        }
    }
}

void MusicXmlWriter::recordTuplet(int voice, std::int32_t spanLength, std::int32_t writtenLength,
                                  const TupletRecord& record) {
    const auto v = static_cast<std::size_t>(voice < 0 ? 0 : voice & 3);
    // A voice holds one tuplet at a time, so a new one is refused while another is open. A group
    // without length is refused too, since it would end at its first note.
    if (tupletOpen[v] || spanLength == 0 || writtenLength == 0) return;
    tupletStartPending = 1;
    tupletRemaining[v] = writtenLength;
    tupletNotesLeft[v] = record.noteCount;
    tupletDefinition[v] = record;
}

// Gives the written time still missing from an open tuplet. One that is recorded but not started
// counts as 0.
std::int32_t MusicXmlWriter::tupletShortfall(int voice) const {
    const auto v = static_cast<std::size_t>(voice < 0 ? 0 : voice & 3);
    return tupletOpen[v] ? std::max<std::int32_t>(tupletRemaining[v], 0) : 0;
}

bool MusicXmlWriter::tupletOverrun(int voice, std::int32_t writtenLength) const {
    const auto v = static_cast<std::size_t>(voice < 0 ? 0 : voice & 3);
    if (!tupletOpen[v] && !tupletStartPending) return false;
    // A note that fills the rest exactly is no overrun: with 4 left, a length of 4 fits and 6 does
    // not. A pending tuplet is tested as well, so its first note can be checked before anything is
    // written.
    return tupletRemaining[v] > 0 && writtenLength > tupletRemaining[v];
}

// Takes back a recordTuplet whose first note was not written. Once the voice's tuplet is open its
// start tag is already in the file, so it is left alone.
void MusicXmlWriter::dropPendingTuplet(int voice) {
    const auto v = static_cast<std::size_t>(voice < 0 ? 0 : voice & 3);
    if (tupletOpen[v]) return;
    tupletStartPending = 0;
    tupletRemaining[v] = 0;
}

// Replaces the written time still to come in an open tuplet. A length of 0 or less closes the
// group in the state without writing a stop element.
void MusicXmlWriter::shortenTuplet(int voice, std::int32_t writtenLength) {
    const auto v = static_cast<std::size_t>(voice < 0 ? 0 : voice & 3);
    if (!tupletOpen[v]) return;
    tupletRemaining[v] = std::max<std::int32_t>(writtenLength, 0);
    if (tupletRemaining[v] == 0) tupletOpen[v] = 0;
}

// Unlike a slur, a tuplet counts its first note: three notes of 32 take a remainder of 96 to 64,
// 32 and 0, and the third gets the stop. The number is the voice plus 1, which keeps the tuplets
// of different voices apart.
void MusicXmlWriter::writeTuplets(int voice, std::int32_t duration) {
    const auto v = static_cast<std::size_t>(voice < 0 ? 0 : voice & 3);
    const int number = static_cast<int>(v) + 1;
    if (tupletStartPending) {
        requireSection();
        writeElementWithId("tuplet type=\"start\" number", number, "", "/");
        tupletOpen[v] = 1;
        tupletStartPending = 0;
    }
    if (!tupletOpen[v]) return;
    tupletRemaining[v] -= duration;
    if (tupletNotesLeft[v] > 0) --tupletNotesLeft[v];
    // The group ends when its notes have filled it. A group whose notes run
    // out before (cut by the barline) stays open: the rests that complete it
    // close it, so that the voice's time adds up.
    if (tupletRemaining[v] <= 0) {
        requireSection();
        writeElementWithId("tuplet type=\"stop\" number", number, "", "/");
        tupletOpen[v] = 0;
        tupletStartPending = 0;
    }
}

// ---------------------------------------------------------------------------
// Hairpins.

void MusicXmlWriter::recordHairpin(const std::uint8_t* textRecord, int version, int type) {
    // One hairpin can wait at a time; another one recorded before flushHairpins is ignored. The
    // pending flag is set last, so a hairpin turned down for its x leaves nothing to write.
    if (hairpinStartPending) return;
    startHairpin.Read(textRecord, version);
    if (std::abs(startHairpin.x) >= 256) return;
    startHairpin.type = static_cast<std::uint8_t>(type);
    hairpinStartPending = 1;
}

void MusicXmlWriter::flushHairpins() {
    // The open wedge is stopped before the next one starts, so that two wedges do not overlap. A
    // hairpin thus runs until the next flush.
    if (hairpinActive) {
        hairpinActive = 0;
        stopHairpin.WriteWedge(*this, true);
    }
    if (hairpinStartPending) {
        hairpinStartPending = 0;
        startHairpin.WriteWedge(*this, false);
        hairpinActive = 1;
        // The stop needs the type as well as the place, because writeWedge decides from the type
        // which end of the wedge is open.
        stopHairpin.type = startHairpin.type;
        stopHairpin.x = startHairpin.x;
        stopHairpin.y = startHairpin.y;
        stopHairpin.length = startHairpin.length;
        stopHairpin.spread = startHairpin.spread;
    }
}

// Only the open end gets a spread, the stop of a crescendo and the start of a diminuendo; the
// closed end gets 0. With a spread of 30 and a scale of 0.5, a crescendo starts at 0 and stops at
// 15. A start of another type ends the export with an error.
void MusicXmlWriter::writeWedge(const CNiffDescriptionHairpin& hairpin, bool isStop) {
    const char* name = nullptr;
    if (isStop) name = "wedge type=\"stop\" spread";
    else if (hairpin.type == CNiffDescriptionHairpin::kDiminuendo) name = "wedge type=\"diminuendo\" spread";
    else if (hairpin.type == CNiffDescriptionHairpin::kCrescendo) name = "wedge type=\"crescendo\" spread";
    throwWriterErrorUnless(name != nullptr);
    const bool opens = (isStop && hairpin.type == CNiffDescriptionHairpin::kCrescendo) ||
                       (!isStop && hairpin.type == CNiffDescriptionHairpin::kDiminuendo);
    int spread = 0;
    if (opens) {
        const double v = hairpin.spread * musicXmlExportState().tenthsScale;
        spread = v > -2.0e9 && v < 2.0e9 ? static_cast<int>(v) : 0;
    }
    openElementWithAttribute("direction placement", "above");
    openElement("direction-type");
    writeEmptyElement(std::string(name) + "=\"" + std::to_string(spread) + "\" " +
                      formatRelativePosition(hairpin.x, hairpin.y) + "/");
    closeElement("direction-type");
    writeOffset();
    closeElement("direction");
}

// ---------------------------------------------------------------------------
// Measures, barlines and directions before a note.

void MusicXmlWriter::openMeasure(int number) {
    // Measure 0 is marked implicit, the MusicXML way to keep a pickup bar out of the visible
    // numbering.
    openElementWithId("measure number", number, "", number == 0 ? " implicit=\"yes\"" : "");
}

int MusicXmlWriter::writeBarline(int code, const char* location) {
    if (code == 0) return 0;
    // An ordinary right barline needs no element. Its code goes back to the caller, while a
    // barline that is written returns 0, or 12 for code 4.
    if (code == 2 && std::string_view(location) == "right") return 2;
    openElementWithAttribute("barline location", location);
    const std::string_view style = barStyleName(code);
    if (!style.empty()) writeTextElement("bar-style", style);
    const std::string_view repeat = repeatDirectionName(code);
    if (!repeat.empty()) writeElementWithAttribute("repeat direction", repeat, "", "/");
    closeElement("barline");
    return code == 4 ? 12 : 0;
}

void MusicXmlWriter::writeNewSystem() {
    writeEmptyElement("print new-system=\"yes\"/");
    // The setters skip a key, time or clef equal to the last one; these flags make them accept it
    // once more, so that it can be repeated on the new system.
    forceKey = forceTime = forceClef = 1;
}

void MusicXmlWriter::writePendingDirections() {
    if (!pendingPedal && !pendingSign) return;
    CXMLOptionalSection direction("direction");
    enterSection(direction);
    // A direction-type holds one kind of mark: a pedal mark and a segno or
    // coda get one each.
    if (pendingPedal == 1 || pendingPedal == 2) {
        CXMLOptionalSection type("direction-type");
        enterSection(type);
        requireSection();
        writeEmptyElement(pendingPedal == 1 ? "pedal type=\"start\"/" : "pedal type=\"stop\"/");
        leaveSection();
    }
    if (pendingSign == 1 || pendingSign == 2) {
        CXMLOptionalSection type("direction-type");
        enterSection(type);
        requireSection();
        writeEmptyElement(pendingSign == 1 ? "segno/" : "coda/");
        leaveSection();
    }
    // Cleared once written, so that the marks stand before one note only.
    pendingPedal = 0;
    pendingSign = 0;
    leaveSection();
}

// ---------------------------------------------------------------------------
// Voices.

void MusicXmlWriter::moveToVoice(int voice, bool leaving, BarTimingState& timing, int divisionsPerQuarter) {
    // On leaving, the distance is the pending time of the last voice, read before the bar position
    // is applied to the new voice. Otherwise the voice is committed first, so that its elapsed
    // time is current, the bar position follows it, and the distance runs from there to the end of
    // the last voice. A positive distance means going back.
    CBeatCounter distance;
    if (leaving) {
        distance = timing.voice(timing.lastVoice).pending;
        timing.SnapVoiceToBarPosition(voice);
    } else {
        timing.CommitVoice(voice, true);
        const CBeatCounter elapsed = timing.voice(voice).elapsed;
        if (elapsed.Compare(timing.barPosition) != 0) timing.barPosition = elapsed;
        distance = timing.LastVoiceEnd().Minus(timing.barPosition);
    }
    writeBackupOrForward(distance, divisionsPerQuarter);
}

// The sign chooses the element, and the duration itself is written positive. With 24 divisions per
// quarter a distance of 1/2 scales to 48/96 and gives a backup of 48, while -1/2 gives a forward
// of 48. A distance of zero writes nothing.
void MusicXmlWriter::writeBackupOrForward(const CBeatCounter& distance, int divisionsPerQuarter) {
    if (!distance.IsNonZero()) return;
    CBeatCounter d = distance;
    d.ScaleToDenominator(4 * divisionsPerQuarter);
    const char* element = distance.GreaterThan(CBeatCounter()) ? "backup" : "forward";
    openElement(element);
    writeIntElement("duration", d.numerator < 0 ? -d.numerator : d.numerator);
    closeElement(element);
}

// Skips time within a voice, so it names the voice, counted from 1 in the file. The test for zero
// comes after scaling, on the number that would be written.
void MusicXmlWriter::writeVoiceForward(const CBeatCounter& length, int voice, int divisionsPerQuarter) {
    CBeatCounter d = length;
    d.ScaleToDenominator(4 * divisionsPerQuarter);
    if (d.numerator <= 0) return;
    openElement("forward");
    writeIntElement("duration", d.numerator);
    writeIntElement("voice", (voice < 0 ? 0 : voice & 3) + 1);
    closeElement("forward");
}

// ---------------------------------------------------------------------------
// Attributes.

void MusicXmlWriter::setPendingKey(int fifths) {
    // Nothing is written yet: the value is stored and marked pending, and flushAttributes writes
    // it together with the other attributes. An unchanged key is skipped unless forced.
    if (fifths == keyFifths && !forceKey) return;
    enterSection(attributesSection);
    requireSection();
    keyFifths = fifths;
    keyPending = 1;
    forceKey = 0;
}

void MusicXmlWriter::setPendingTime(int noteValueCode, int beats, int symbol) {
    // The symbol counts as part of the signature, so a change from 4/4 in figures to the common
    // time sign is a change even though beats and note value stay the same.
    if (noteValueCode == timeNoteValue && beats == timeBeats && symbol == timeSymbol && !forceTime) return;
    enterSection(attributesSection);
    requireSection();
    timeNoteValue = noteValueCode;
    timeBeats = beats;
    timeSymbol = static_cast<std::uint8_t>(symbol);
    timePending = 1;
    forceTime = 0;
}

void MusicXmlWriter::setPendingClef(const char* signText, int line, int octaveChange) {
    if (signText == clefSign && line == clefLine && octaveChange == clefOctaveChange && !forceClef) return;
    // Opened when it is written: a clef change within a measure stands where
    // the note it precedes starts, after the move to that note's voice.
    enterSection(attributesSection);
    clefSign = signText;
    clefLine = line;
    clefOctaveChange = octaveChange;
    clefPending = 1;
    forceClef = 0;
}

// If the attributes section is not current, no setter has entered it and there is nothing to
// write. The section has to be required here because setPendingClef enters it without opening it.
void MusicXmlWriter::flushAttributes() {
    if (currentSection != &attributesSection) return;
    requireSection();
    writeAttributesContent();
    leaveSection();
    attributesFlushed = 1;
}

// MusicXML fixes the order divisions, key, time, clef, staff-details, transpose. Key, time and
// clef are written when pending; the others are handled once and then held back by their written
// flags until resetPartState.
void MusicXmlWriter::writeAttributesContent() {
    if (!divisionsWritten) {
        writeIntElement("divisions", divisions);
        divisionsWritten = 1;
    }
    if (keyPending) {
        openElement("key");
        writeIntElement("fifths", keyFifths);
        closeElement("key");
        keyPending = 0;
    }
    if (timePending) {
        // Only 2/2 and 4/4 have a sign of their own: note value 6 is a half and 5 a quarter.
        // Another signature is written in figures even with the symbol set.
        const char* open = "time";
        if (timeSymbol && timeBeats == 2 && timeNoteValue == 6) open = "time symbol=\"cut\"";
        else if (timeSymbol && timeBeats == 4 && timeNoteValue == 5) open = "time symbol=\"common\"";
        openElement(open);
        writeIntElement("beats", timeBeats);
        int beatType = 0;
        // Turns the note value code into a beat type: 5 gives 128 >> 5 = 4 and 4 gives 8. For a
        // code outside 0..7, two or four beats are taken as 2/2 or 4/4.
        if (timeNoteValue >= 0 && timeNoteValue <= 7) beatType = 128 >> timeNoteValue;
        else if (timeBeats == 2 || timeBeats == 4) beatType = timeBeats;
        writeIntElement("beat-type", beatType);
        closeElement("time");
        timePending = 0;
    }
    if (clefPending) {
        openElement("clef");
        writeTextElement("sign", std::string_view(clefSign));
        if (clefLine != 0) writeIntElement("line", clefLine);
        if (clefOctaveChange != 0) writeIntElement("clef-octave-change", clefOctaveChange);
        closeElement("clef");
        clefPending = 0;
    }
    if (!staffDetailsWritten) {
        const auto s = static_cast<std::size_t>(partStaff);
        const int lines = model().staves.staffTabTypes[s];
        const bool small = model().staves.staffAttrB[s] != 0;
        // Five lines at normal size is what a reader assumes without staff-details, so the element
        // is written only for another line count or a small staff.
        if (lines != 5 || small) {
            openElement("staff-details");
            if (small) writeTextElement("staff-type", "editorial");
            if (lines != 5) writeIntElement("staff-lines", lines);
            if (model().staves.staffTabFlags[s] != 0) writeStaffTuning(lines);
            closeElement("staff-details");
        }
        staffDetailsWritten = 1;
    }
    if (!transposeWritten) {
        if (transposeChromatic != 0) {
            // Whole octaves apart from the interval within the octave, with
            // its steps of the scale (a major second is one step, a major
            // sixth five).
            static constexpr int kSteps[12] = {0, 1, 1, 2, 2, 3, 3, 4, 5, 5, 6, 6};
            // Sign and size are taken apart so that the remainder indexes kSteps with a value of
            // 0..11. A transposition of -14 gives diatonic -1, chromatic -2 and octave-change -1.
            const int sign = transposeChromatic < 0 ? -1 : 1;
            const int magnitude = std::abs(transposeChromatic);
            openElement("transpose");
            writeIntElement("diatonic", sign * kSteps[magnitude % 12]);
            writeIntElement("chromatic", sign * (magnitude % 12));
            if (magnitude >= 12) writeIntElement("octave-change", sign * (magnitude / 12));
            closeElement("transpose");
        }
        transposeWritten = 1;
    }
}

void MusicXmlWriter::writeStaffTuning(int lineCount) {
    struct Tuning {
        char16_t step;
        int octave;
    };
    static constexpr Tuning kGuitar[6] = {{u'E', 2}, {u'A', 2}, {u'D', 3}, {u'G', 3}, {u'B', 3}, {u'E', 4}};
    static constexpr Tuning kBass[4] = {{u'E', 1}, {u'A', 1}, {u'D', 2}, {u'G', 2}};
    const bool guitar = lineCount == 6;
    const int n = guitar ? 6 : std::min(lineCount, 4);
    for (int i = 1; i <= n; ++i) {
        const Tuning& t = guitar ? kGuitar[i - 1] : kBass[i - 1];
        openElementWithId("staff-tuning line", i);
        writeCharElement("tuning-step", t.step);
        writeIntElement("tuning-octave", t.octave);
        closeElement("staff-tuning");
    }
}

// ---------------------------------------------------------------------------
// Parts.

void MusicXmlWriter::resetPartState() {
    tieRequested = 0;
    pendingOrnament = 0;
    pendingPedal = 0;
    pendingSign = 0;
    // A tie left open at the end of one part would otherwise put a stop on the first note with the
    // same voice and key in the next.
    for (auto& voice : openTies) voice.fill(0);
    tupletStartPending = 0;
    tupletOpen.fill(0);
    slurStartPending = 0;
    slurOpen.fill(0);
    hairpinStartPending = 0;
    hairpinActive = 0;
    divisionsWritten = staffDetailsWritten = transposeWritten = 0;
    keyPending = timePending = clefPending = 0;
    // The last key, time and clef keep their values from the part before, so without forcing them
    // a new part that begins with the same ones would get none.
    forceKey = forceTime = forceClef = 1;
    attributesFlushed = 0;
    resetSoundTempo();
    fillAccidentalMap();
    setKeyForAccidentals(0);
}

// These values are read later by the attribute, tie and fret writers, so they must be set before a
// note or attribute of the part is written. The staff indexes the arrays of the model and must be
// one of its staves.
void MusicXmlWriter::setPartContext(int divisionsPerQuarter, int staff, int chromatic) {
    divisions = divisionsPerQuarter;
    partStaff = staff;
    transposeChromatic = chromatic;
}

// ---------------------------------------------------------------------------
// Work and identification.

WorkTexts collectWorkTexts(const ScoreModel& model) {
    // Walks the first stream and keeps the first text that is not empty for each field. The low
    // three bits of a record's first byte give its kind: 0 for a barline, 7 for a text. Other
    // kinds are passed over.
    WorkTexts texts;
    const int version = model.scoreFileVersion;
    for (RecordWalker w(model.stream(0), version); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        if ((r[0] & 7) == 0) {
            // A barline of code 10 ends the search; other barlines do not.
            if (barlineCode(r) == 10) break;
            continue;
        }
        if ((r[0] & 7) != 7) continue;
        std::u16string* slot = nullptr;
        switch (textRecordSubtype(r)) {
            case 5: slot = &texts.title; break;
            case 6: slot = &texts.composer; break;
            case 7: slot = &texts.lyricist; break;
            case 8: slot = &texts.copyright; break;
            case 25: slot = &texts.subtitle; break;
            default: break;
        }
        // An empty text does not take the field, so a later text of the same subtype can still
        // fill it.
        if (!slot || !slot->empty()) continue;
        CNiffDescriptionTextGeneral d;
        d.Read(r, version, 0);
        *slot = d.text.text;
    }
    return texts;
}

std::string encodingDateText(std::chrono::system_clock::time_point when) {
    // The system clock counts in UTC, so near midnight the day can differ from the local one.
    const std::chrono::year_month_day day{std::chrono::floor<std::chrono::days>(when)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

// MusicXML fixes this order: work, movement number, movement title, identification. The title of
// the score becomes the movement title, and the subtitle goes into work-title. A field for which
// the score has no text is still written, with an empty one.
void MusicXmlWriter::writeWorkAndIdentification() {
    const WorkTexts texts = collectWorkTexts(model());
    openElement("work");
    writeTextElement("work-number", "");
    writeTextElement("work-title", texts.subtitle);
    closeElement("work");
    writeTextElement("movement-number", "");
    writeTextElement("movement-title", texts.title);
    openElement("identification");
    // The last argument names the closing tag, which cannot carry the type attribute of the
    // opening one.
    writeTextElement("creator type=\"composer\"", texts.composer, "creator");
    writeTextElement("creator type=\"poet\"", texts.lyricist, "creator");
    writeTextElement("rights", texts.copyright);
    openElement("encoding");
    writeTextElement("encoding-date", encodingDateText(std::chrono::system_clock::now()));
    writeTextElement("encoder", "");
    writeTextElement("software", "Quillmark Notaviewer");
    writeTextElement("encoding-description", "MusicXML 1.0 file");
    closeElement("encoding");
    writeTextElement("source", scoreOriginText(scoreDocument().origin));
    closeElement("identification");
}

}  // namespace cx
