#include "exchange/musicxml_part_writer.h"

#include <vector>

#include "exchange/bar_padding.h"
#include "exchange/musicxml_bar_padder.h"
#include "exchange/musicxml_readers.h"
#include "exchange/musicxml_writer.h"
#include "exchange/niff_writer_error.h"
#include "exchange/reader_error_codes.h"
#include "exchange/staff_field_decoding.h"
#include "exchange/staff_indexer.h"
#include "exchange/staff_reader.h"
#include "score/instrument_catalogue.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

const char* const kClefSignG = "G";
const char* const kClefSignF = "F";
const char* const kClefSignC = "C";
const char* const kClefSignTab = "TAB";
// MusicXML spells the percussion clef sign in lower case.
const char* const kClefSignPercussion = "percussion";

namespace {
// Alterations of the accidental codes 1..7 (double flat, flat, natural,
// sharp, double sharp, natural-flat, natural-sharp).
constexpr int kAccidentalAlters[8] = {0, -2, -1, 0, 1, 2, -1, 1};
constexpr char16_t kStepLetters[7] = {u'C', u'D', u'E', u'F', u'G', u'A', u'B'};

// Length in 1024ths of a whole note of a note-value code with dots.
std::int32_t codedLength(int code, int dots) {
    const std::int32_t base = 8 << code;
    std::int32_t length = base;
    for (int i = 1; i <= dots; ++i) length += base >> i;
    return length;
}
}  // namespace

std::int32_t durationInDivisions(const CBeatCounter& value, int divisions) {
    CBeatCounter scaled = value;
    scaled.ScaleToDenominator(4 * divisions);
    return scaled.numerator;
}

int clefOctaveChange(int octaveCode) {
    switch (octaveCode) {
        case 1: return -1;
        case 2: return 1;
        case 3: return -2;
        case 4: return 2;
        default: return 0;
    }
}

ClefSignLine clefSignAndLine(int type) {
    switch (type) {
        case 0: return {kClefSignG, 1};
        case 1: return {kClefSignG, 2};
        case 2: return {kClefSignC, 1};
        case 3: return {kClefSignC, 2};
        case 4: return {kClefSignC, 3};
        case 5: return {kClefSignC, 4};
        case 6: return {kClefSignF, 3};
        case 7: return {kClefSignF, 4};
        case 8: return {kClefSignTab, 5};
        case 9: return {kClefSignTab, 3};
        case 10: return {kClefSignPercussion, 0};
        default: return {kClefSignC, 0};
    }
}

bool pitchOfStaffPosition(int p, bool tablature, const char* sign, int line, int lineCount, NotePitch& pitch) {
    int d = 0;
    if (tablature || sign == kClefSignF) {
        d = tablature ? p - 8 + 14 : p - 2 * line + 14;
        if (d + 1 < 0 || d + 1 > 48) return false;
    } else if (sign == kClefSignC) {
        d = p - 2 * line + 18;
        if (d - 5 < 0 || d - 5 > 48) return false;
    } else {
        const int l = line == 0 ? 2 : line;
        const int k = lineCount == 1 ? 4 : lineCount == 2 ? 1 : lineCount == 3 ? -2 : 0;
        int q = p + 2 * (2 - l) - k;
        if (lineCount == 2 || lineCount == 3) q = (q - 12) / 2 + 12;
        if (q + 7 < 0 || q + 7 > 49) return false;
        d = q + 18;
    }
    pitch.step = kStepLetters[d % 7];
    pitch.octave = d / 7;
    return true;
}

// ---------------------------------------------------------------------------

MusicXmlPartWriter::MusicXmlPartWriter(MusicXmlWriter& writer, const CNVReaderIndexer& index, MusicXmlExportRun& run)
    : w_(writer), model_(writer.model()), index_(index), run_(run) {}

void MusicXmlPartWriter::WritePart(int staff, int divisions) {
    throwWriterErrorUnless(staff >= 1 && staff < model_.staffCount && staff < kStaffSlots);
    const auto s = static_cast<std::size_t>(staff);
    staff_ = staff;
    tab_ = model_.staves.staffTabFlags[s] != 0;
    lineCount_ = model_.staves.staffTabTypes[s];

    w_.resetPartState();
    w_.openElementWithId("part id", staff, "P");
    timing_ = BarTimingState();
    measureNumber_ = 1;
    barsBeforeSystem_ = 1;
    system_ = 0;
    clefKnown_ = false;
    clefSign_ = "";
    clefLine_ = 0;
    clefOctaves_ = 0;
    beamLevels_.fill(0);
    lastPitch_ = NotePitch{};
    noteSeen_ = contentSeen_ = timeTaken_ = barOverflow_ = endOfScore_ = false;
    timeWritten_ = false;
    voicesInBar_ = 0;
    voiceEnds_.fill(CBeatCounter());

    CatalogueInstrument instrument;
    const int program = findInstrumentDefinition(model_.staves.staffNames[s], staff, &instrument);
    drum_ = !tab_ && (lineCount_ < 4 || program >= 1000);

    Validate();
    numberOffset_ = StartsWithPickup() ? 1 : 0;
    w_.openMeasure(1 - numberOffset_);
    measureOpen_ = true;
    divisions_ = divisions > 0 ? divisions : CNVReaderDivisionsCalculator(model_).Divisions(index_, staff);
    w_.setPartContext(divisions_, staff, readingTransposition(instrument));
    drumUsed_.fill(0);
    drumNumbers_.fill(-1);
    if (drum_) CNVReaderDrumSoundEnumerator(model_).Enumerate(index_, staff, drumUsed_, drumNumbers_);

    const SystemStaffEntry* first = index_.FindEntry(0, staff);
    throwWriterErrorUnless(first != nullptr);
    timing_.SetTimeSignatureQueue(first->barTimeSignatures);

    Walk();
    CloseLastMeasure();
    w_.closeElement("part");
}

void MusicXmlPartWriter::Validate() {
    RecordWalker walk(model_.stream(staff_), model_.scoreFileVersion);
    for (; !walk.atEnd(); walk.next()) {
        const std::uint8_t* r = walk.record();
        if ((r[0] & 7) != 4) continue;
        const NoteFields f = decodeNoteRecord(r);
        if (tab_) continue;
        CBeatCounter duration = f.duration;
        duration.ScaleToDenominator(1024);
        throwWriterErrorUnless(duration.denominator == 1024 &&
                               duration.numerator == codedLength(chordValueCode(r), chordDots(r)));
    }
    throwWriterErrorUnless(!walk.truncated());
}

// Score generation marks a piece that starts with a pick-up by a hidden time
// signature of the pick-up's length in the first bar, after the piece's
// own: a measure that MusicXML calls implicit, numbered 0.
bool MusicXmlPartWriter::StartsWithPickup() const {
    RecordWalker walk(model_.stream(staff_), model_.scoreFileVersion);
    CBeatCounter metre;
    bool eventSeen = false;
    for (; !walk.atEnd(); walk.next()) {
        const std::uint8_t* r = walk.record();
        const int kind = r[0] & 7;
        if (kind == 4 || kind == 5) eventSeen = true;
        if (kind == 0) {
            const int code = barlineCode(r);
            // A start repeat before the first note opens the bar; any other
            // barline or a system break ends it.
            if (code == 2 && !eventSeen) continue;
            if (code != 10) return false;
        }
        if (kind != 3 || timeIsMarker(r)) continue;
        const CBeatCounter length(timeNumerator(r), 1 << (7 - timeDenominatorCode(r)));
        if (!timeHidden(r)) metre = length;
        else if (metre.IsNonZero() && metre.GreaterThan(length) && length.IsNonZero()) return true;
    }
    return false;
}

void MusicXmlPartWriter::Walk() {
    RecordWalker walk(model_.stream(staff_), model_.scoreFileVersion);
    for (; !walk.atEnd() && !endOfScore_; walk.next()) {
        offset_ = walk.offset();
        const std::uint8_t* r = walk.record();
        const int kind = r[0] & 7;
        if (kind != 0) contentSeen_ = true;
        switch (kind) {
            case 0: OnBarline(r); break;
            case 1: OnClef(r); break;
            case 2: OnKeySignature(r); break;
            case 3: OnTimeSignature(r); break;
            case 4:
            case 5:
            case 6:
                // Within a measure a chord or rest writes a clef change
                // itself, where it starts in its voice (the group marks
                // before it write nothing).
                if (voicesInBar_ == 0) w_.flushAttributes();
                if (!w_.attributesFlushed) break;
                if (kind != 6) {
                    w_.writePendingDirections();
                    noteSeen_ = true;
                }
                if (barOverflow_) break;
                if (kind == 4) OnChord(r);
                else if (kind == 5) OnRest(r);
                else OnGroup(r);
                break;
            default: OnText(r); break;
        }
    }
    throwWriterErrorUnless(endOfScore_ || !walk.truncated());
}

void MusicXmlPartWriter::CloseLastMeasure() {
    if (!measureOpen_) return;
    w_.flushAttributes();
    w_.closeElement("measure");
    measureOpen_ = false;
}

// ---------------------------------------------------------------------------
// Barlines and breaks.

void MusicXmlPartWriter::OnBarline(const std::uint8_t* r) {
    w_.flushAttributes();
    barOverflow_ = false;
    const int code = barlineCode(r);
    if (code == 2 && !noteSeen_) {
        w_.writeBarline(2, "right");
        w_.writeBarline(2, "left");
        noteSeen_ = true;
    } else if (code >= 0 && code <= 8) {
        w_.startBarAccidentals();
        WriteMeasureBreak(code);
    } else if (code == 9) {
        OnSystemBreak();
    } else if (code == 11) {
        if (!endOfScore_ && measureOpen_) {
            w_.closeElement("measure");
            measureOpen_ = false;
            measureNumber_ = 0;
        }
        endOfScore_ = true;
    }
}

void MusicXmlPartWriter::WriteMeasureBreak(int code) {
    // The bar's voices add up: unfinished tuplet groups are completed, and
    // each voice is filled with rests to the bar's end.
    for (int v = 0; v < BarTimingState::kVoices; ++v) CompleteTuplet(v);
    PadVoicesToBarEnd();
    w_.moveToVoice(-1, false, timing_, divisions_);
    CBarPadderXML padder(w_, divisions_);
    padBar(padder, timing_, CBeatCounter(1, 4 * divisions_));
    voicesInBar_ = 0;
    voiceEnds_.fill(CBeatCounter());
    timing_.NextBar();
    const int owed = w_.writeBarline(code, "right");
    ++measureNumber_;
    timeTaken_ = false;
    // The last measure stays open for the end of the score.
    if (measureNumber_ - run_.firstMeasureNumber >= run_.totalBars) return;
    w_.closeElement("measure");
    w_.openMeasure(measureNumber_ - numberOffset_);
    w_.writeBarline(owed, "left");
}

void MusicXmlPartWriter::OnSystemBreak() {
    if (timing_.IsBarOpen(contentSeen_)) {
        // The system break ends the bar as a barline does, accidentals too.
        w_.startBarAccidentals();
        WriteMeasureBreak(9);
    }
    int bars = 0;
    index_.LongestStaffOfSystem(system_, bars);
    int owed = bars - measureNumber_ + barsBeforeSystem_;
    throwWriterErrorUnless(owed >= 0);
    while (owed > 0 && measureNumber_ < run_.totalBars) {
        WriteMeasureBreak(9);
        --owed;
    }
    ++system_;
    barsBeforeSystem_ += bars;
    // A new system follows while measures are owed; a last system of one bar
    // starts at the last measure, and gets its bars' time signatures too.
    const SystemStaffEntry* next = index_.FindEntry(system_, staff_);
    throwWriterErrorUnless(next != nullptr || measureNumber_ >= run_.totalBars);
    if (next && measureNumber_ <= run_.totalBars) {
        w_.writeNewSystem();
        timing_.SetTimeSignatureQueue(next->barTimeSignatures);
    }
    noteSeen_ = contentSeen_ = timeTaken_ = false;
}

void MusicXmlPartWriter::CompleteTuplet(int v) {
    std::int32_t lacking = w_.tupletShortfall(v);
    if (lacking <= 0) return;
    MoveToVoice(v, false);
    // A group that would reach past the barline ends there: it is completed
    // as far as the bar has room for it.
    const CBeatCounter bar(timing_.timeSignature.numerator, timing_.timeSignature.denominator);
    const CBeatCounter room = bar.Minus(timing_.barPosition);
    const CBeatCounter factor = w_.tupletScaledDuration(CBeatCounter(1, 1), v);
    std::int64_t fits = 0;
    if (room.GreaterThan(CBeatCounter()) && factor.IsNonZero()) {
        const CBeatCounter written = room.DividedBy(factor);
        fits = static_cast<std::int64_t>(written.numerator) * 1024 / written.denominator;
    }
    if (fits < lacking) {
        lacking = static_cast<std::int32_t>(fits - fits % 8);
        w_.shortenTuplet(v, lacking);
    }
    // Rests of plain values, longest first, each a member of the group; the
    // last one ends it.
    for (int code = 8; code >= 0 && lacking > 0; --code) {
        const std::int32_t value = 8 << code;
        while (lacking >= value) {
            MoveToVoice(v, false);
            const CBeatCounter sounding = w_.tupletScaledDuration(CBeatCounter(value, 1024), v);
            if (!timing_.FitsInBar(sounding)) break;
            w_.openElement("note");
            w_.writeEmptyElement("rest/");
            w_.writeIntElement("duration", durationInDivisions(sounding, divisions_));
            w_.writeIntElement("voice", v + 1);
            w_.writeNoteType(code);
            w_.writeTimeModification(divisions_, v);
            w_.writeNotations(v, value, -1, 0, 0, 0, true, false);
            w_.closeElement("note");
            timing_.RaisePending(v, sounding);
            NoteVoiceEnd(v);
            lacking -= value;
        }
    }
    // Nothing more of the group fits: it ends at the barline all the same.
    w_.shortenTuplet(v, 0);
}

void MusicXmlPartWriter::EndTupletBefore(int v, std::int32_t writtenLength) {
    if (!w_.tupletOverrun(v, writtenLength)) return;
    if (w_.tupletShortfall(v) > 0)
        CompleteTuplet(v);
    else
        w_.dropPendingTuplet(v);
}

void MusicXmlPartWriter::PadVoicesToBarEnd() {
    const CBeatCounter bar(timing_.timeSignature.numerator, timing_.timeSignature.denominator);
    // The writer stands where the last event written ends.
    CBeatCounter at = timing_.LastVoiceEnd();
    for (int v = 0; v < BarTimingState::kVoices; ++v) {
        if (!VoiceUnderWay(v)) continue;
        VoiceTiming& voice = timing_.voice(v);
        const CBeatCounter end = voiceEnds_[static_cast<std::size_t>(v)];
        if (!end.LessThan(bar)) continue;
        w_.writeBackupOrForward(at.Minus(end), divisions_);
        FillVoice(v, bar.Minus(end));
        // The rests stand from the voice's end to the bar's end.
        voice.pending = CBeatCounter();
        voice.elapsed = bar;
        at = bar;
    }
    if (at.Compare(timing_.LastVoiceEnd()) != 0) {
        // Back where the bar's last event ends, as the measure's end expects.
        w_.writeBackupOrForward(at.Minus(timing_.LastVoiceEnd()), divisions_);
    }
}

void MusicXmlPartWriter::NoteVoiceEnd(int v) {
    voicesInBar_ = static_cast<std::uint8_t>(voicesInBar_ | (1u << (v & 3)));
    voiceEnds_[static_cast<std::size_t>(v & 3)] = timing_.voice(v).End();
}

void MusicXmlPartWriter::MoveToVoice(int v, bool withPrevious) {
    // The notes and rests of a voice follow one another. The stream is in
    // page order, which is not strictly the order in time: a note or rest
    // that falls within another voice's tuplet group comes after the whole
    // group, and a rest moved aside from a head stands in that head's
    // column though it starts elsewhere. So a voice under way goes on where
    // its last note or rest ended, unless the record's column starts later
    // and no tuplet group of the voice is open (the members of a group
    // follow one another). A voice's first note or rest in the bar stands
    // where the columns place it. Time that the voice leaves empty before
    // the record gets rests.
    const auto i = static_cast<std::size_t>(v & 3);
    CBeatCounter end;
    CBeatCounter start;
    if (VoiceUnderWay(v)) {
        end = voiceEnds_[i];
        start = end;
        if (withPrevious && timing_.barPosition.GreaterThan(end) && w_.tupletShortfall(v) == 0)
            start = timing_.barPosition;
        w_.writeBackupOrForward(timing_.LastVoiceEnd().Minus(end), divisions_);
    } else {
        w_.moveToVoice(v, withPrevious, timing_, divisions_);
        start = timing_.barPosition;
        if (!start.GreaterThan(end)) return;
        // Back to the bar's start, where the voice's time stands.
        w_.writeBackupOrForward(start, divisions_);
    }
    if (start.GreaterThan(end)) FillVoice(v, start.Minus(end));
    VoiceTiming& voice = timing_.voice(v);
    voice.elapsed = start;
    voice.pending = CBeatCounter();
    timing_.barPosition = start;
    timing_.lastVoice = v;
    voicesInBar_ = static_cast<std::uint8_t>(voicesInBar_ | (1u << i));
    voiceEnds_[i] = start;
}

namespace {
// Counts the length of the rests a padding would write, writing nothing.
class RestLengthCounter : public CBarPadder {
public:
    CBeatCounter total;
    void PadRest(BarTimingState&, const CBeatCounter& length, int) override { total = total.Plus(length); }
    void PadWholeBar(BarTimingState&, const CBeatCounter& length, int) override { total = total.Plus(length); }
};
}  // namespace

void MusicXmlPartWriter::FillVoice(int v, const CBeatCounter& length) {
    // Rests of plain values, none longer than a beat, the shortest first,
    // each a whole number of divisions long. What such rests cannot make (a
    // tuplet's share of a beat) is a forward of the voice before them.
    const CBeatCounter beat(1, timing_.timeSignature.denominator);
    // The shortest such rest: a whole note over the power of two in the
    // divisions of a whole note.
    std::int32_t odd = 4 * divisions_;
    while (odd % 2 == 0) odd /= 2;
    const CBeatCounter smallestRest(1, 4 * divisions_ / odd);
    RestLengthCounter counter;
    padWithRests(counter, timing_, length, beat, v, smallestRest);
    const CBeatCounter uncovered = length.Minus(counter.total);
    if (uncovered.IsNonZero()) w_.writeVoiceForward(uncovered, v, divisions_);
    CBarPadderXML padder(w_, divisions_);
    padWithRests(padder, timing_, length.Minus(uncovered), beat, v, smallestRest);
}

// ---------------------------------------------------------------------------
// Clefs, keys and time signatures.

void MusicXmlPartWriter::OnClef(const std::uint8_t* r) {
    const int type = clefType(r);
    const ClefSignLine c = clefSignAndLine(type);
    const int octaves = clefOctaveChange(clefOctave(r));
    if (clefKnown_ && type <= 10 && c.sign == clefSign_ && c.line == clefLine_ && octaves == clefOctaves_) return;
    clefKnown_ = true;
    clefSign_ = c.sign;
    clefLine_ = c.line;
    clefOctaves_ = octaves;
    w_.setPendingClef(c.sign, c.line, octaves);
}

void MusicXmlPartWriter::OnKeySignature(const std::uint8_t* r) {
    if (keyHidden(r[0])) return;
    const int fifths = keySignedCount(r[0]);
    w_.setPendingKey(fifths);
    w_.setKeyForAccidentals(fifths);
}

void MusicXmlPartWriter::OnTimeSignature(const std::uint8_t* r) {
    if (timeTaken_ || timeIsMarker(r)) return;
    const int code = timeDenominatorCode(r);
    const int beats = timeNumerator(r);
    run_.barRestBeats = beats;
    run_.barRestCode = code;
    timeTaken_ = true;
    // A hidden time signature after the first (the metre again after a
    // pick-up, a bar time was cut from and the metre after it) sets only the
    // bar's length: MusicXML takes a measure's length from what it holds,
    // and a reader shows no change of metre.
    if (timeHidden(r) && timeWritten_) return;
    timeWritten_ = true;
    w_.setPendingTime(code, beats, timeCommonSymbol(r) ? 1 : 0);
}

// ---------------------------------------------------------------------------
// Chords and rests.

void MusicXmlPartWriter::OnChord(const std::uint8_t* r) {
    const NoteFields f = decodeNoteRecord(r);
    const bool grace = f.grace;
    const bool cue = f.small && !grace;
    const bool beamed = !grace && chordBeamed(r);
    const bool beamStart = beamed && chordBeamBreak(r);
    const int headCode = chordHeadShape(r);
    const int v = f.voice;

    std::vector<Head> heads(static_cast<std::size_t>(f.headCount));
    for (int h = 0; h < f.headCount; ++h) {
        Head& head = heads[static_cast<std::size_t>(h)];
        if (tab_) {
            const NoteheadEntry e = decodeTabNotehead(model_, r, staff_, h, v, nullptr, false, true);
            head.position = e.position + 12;
            head.accidental = e.accidental;
            head.string = e.line;
            head.fret = e.fret;
        } else {
            const NoteheadEntry e = decodeNotehead(model_, r, staff_, h, v, nullptr, false);
            head.position = e.position + 12;
            head.accidental = e.accidental;
            throwWriterErrorUnless(head.position == chordHeadPosition(r, h));
        }
    }

    if (!grace) {
        CBeatCounter writtenLength = f.duration;
        writtenLength.ScaleToDenominator(1024);
        EndTupletBefore(v, writtenLength.numerator);
    }
    MoveToVoice(v, chordColumnFlag(r));
    w_.flushAttributes();
    CBeatCounter sounding;
    if (!grace) {
        sounding = w_.tupletScaledDuration(f.duration, v);
        if (!timing_.FitsInBar(sounding)) {
            barOverflow_ = true;
            return;
        }
    }
    const std::int32_t divisionsLength = durationInDivisions(sounding, divisions_);
    // Every note of the chord belongs to the tuplet group its first note
    // belongs to, also when that note ends the group.
    const bool tupletMember = !grace && w_.inTuplet(v);
    CBeatCounter written = f.duration;
    written.ScaleToDenominator(1024);
    const std::uint32_t marks = decodeArticulations(r);

    for (int h = 0; h < f.headCount; ++h) {
        const Head& head = heads[static_cast<std::size_t>(h)];
        if (h == 0) w_.writeRelativeTexts(offset_);
        w_.openElement("note");
        // A grace note is marked as one whatever its size: it has no duration.
        if (grace) w_.writeEmptyElement("grace/");
        else if (cue) w_.writeEmptyElement("cue/");
        if (h >= 1) w_.writeEmptyElement("chord/");

        NotePitch pitch;
        if (pitchOfStaffPosition(head.position, tab_, clefSign_, clefLine_, lineCount_, pitch)) {
            // The pitch as read through the clef's octave mark.
            if (!tab_) pitch.octave += clefOctaves_;
            lastPitch_ = pitch;
        } else {
            pitch = lastPitch_;
        }
        const bool unpitched = headCode != 0 || clefSign_ == kClefSignPercussion;
        const AccidentalKey key{pitch.step, pitch.octave};
        int alter = 0;
        if (head.accidental >= 1 && head.accidental <= 7) {
            alter = kAccidentalAlters[head.accidental];
            w_.setAccidentalAlter(key, alter);
        } else {
            alter = w_.accidentalAlter(key);
        }
        w_.openElement(unpitched ? "unpitched" : "pitch");
        w_.writeCharElement(unpitched ? "display-step" : "step", pitch.step);
        // An unpitched note has no alteration in MusicXML.
        if (alter != 0 && !unpitched) w_.writeIntElement("alter", alter);
        w_.writeIntElement(unpitched ? "display-octave" : "octave", pitch.octave);
        w_.closeElement(unpitched ? "unpitched" : "pitch");
        if (!grace) w_.writeIntElement("duration", divisionsLength);

        const int ties = w_.writeTies(offset_, staff_, v, tab_ ? head.string : head.position, grace, timing_,
                                      barOverflow_, contentSeen_, noteSeen_, !cue);
        if (!tab_) {
            if (ties & 1) {
                w_.setAccidentalHeld(key, true);
            } else if ((ties & 3) == 2) {
                // A tie that ends inside the bar of its accidental holds
                // nothing over the next barline.
                w_.setAccidentalHeld(key, false);
                if (w_.accidentalCarried(key)) w_.resetAccidentalToKey(key);
            }
        }
        if (drum_ && head.position >= 0 && head.position < 32 && drumUsed_[static_cast<std::size_t>(head.position)]) {
            const std::string id = "P" + std::to_string(staff_) + "-I" +
                                   std::to_string(drumNumbers_[static_cast<std::size_t>(head.position)]);
            w_.writeElementWithAttribute("instrument id", id, "", "/");
        }
        w_.writeIntElement("voice", v + 1);
        w_.writeNoteType(f.valueCode);
        for (int i = 0; i < f.dots; ++i) w_.writeEmptyElement("dot/");
        if (head.accidental != 0 && headCode == 0) {
            const std::string_view word = accidentalName(head.accidental);
            if (!word.empty()) w_.writeTextElement("accidental", word);
        }
        if (!grace) w_.writeTimeModification(divisions_, v, tupletMember);
        w_.writeTextElement("stem", f.stemDown ? "down" : "up");
        if (headCode == 1) w_.writeTextElement("notehead", "x");
        // The beams belong to the chord: they are written with its first
        // note only (a reader takes a beam begun again on the chord's other
        // notes for a new beam that leaves the first one unfinished).
        if (beamed && h == 0) {
            CNVReaderNextBeam next(model_);
            next.AttachAt(offset_, staff_);
            const bool continues = next.NextStemContinuesBeam(v);
            const int beams = 5 - f.valueCode;
            const int previous = beamStart ? 0 : beamLevels_[static_cast<std::size_t>(v & 3)];
            for (int k = 1; k <= beams; ++k) {
                // The first beam joins the group's stems; a further beam
                // joins the neighbours that have it too, and where neither
                // has it, it is a hook towards the group's other notes.
                const bool before = k == 1 ? !beamStart : previous >= k;
                const bool after = continues && (k == 1 || next.nextBeams >= k);
                const char* state = before && after ? "continue"
                                    : before        ? "end"
                                    : after         ? "begin"
                                    : k == 1        ? "begin"
                                    : continues     ? "forward hook"
                                                    : "backward hook";
                w_.writeTextElement("beam number=\"" + std::to_string(k) + "\"", std::string_view(state), "beam");
            }
            beamLevels_[static_cast<std::size_t>(v & 3)] = continues ? beams : 0;
        }
        w_.writeNotations(v, written.numerator, tab_ ? head.string + 1 : 0, head.fret, marks, ties, h == 0, grace);
        if (h == 0) w_.writeLyrics(offset_);
        w_.closeElement("note");
    }
    w_.tieRequested = 0;
    w_.pendingOrnament = 0;
    timing_.RaisePending(v, sounding);
    if (!grace) NoteVoiceEnd(v);
}

void MusicXmlPartWriter::OnRest(const std::uint8_t* r) {
    const int v = restVoice(r);
    const bool barRestRecord = restIsMultiBar(r);
    int typeCode = 7;
    int dots = 0;
    bool withPrevious = false;
    bool wholeBar = false;
    if (barRestRecord) {
        const int bars = restBarCount(r);
        withPrevious = bars == 1 && timing_.voice(timing_.lastVoice).pending.IsNonZero();
        wholeBar = true;
    } else {
        typeCode = restValueCode(r);
        dots = restDots(r);
        withPrevious = restColumnFlag(r);
        wholeBar = typeCode == 7 && !timing_.timeSignature.GreaterThan(CBeatCounter(4, 4));
    }
    std::int32_t length = 0;
    if (wholeBar) {
        length = (1 << run_.barRestCode) * run_.barRestBeats * 8;
        typeCode = 7;
        const CBeatCounter end = timing_.LastVoiceEnd();
        const bool atBarStart = withPrevious ? end.Minus(timing_.voice(timing_.lastVoice).pending).IsZero()
                                             : end.IsZero();
        if (!atBarStart) return;
    } else {
        length = codedLength(typeCode, dots);
    }

    EndTupletBefore(v, length);
    MoveToVoice(v, withPrevious);
    w_.flushAttributes();
    const CBeatCounter sounding = w_.tupletScaledDuration(CBeatCounter(length, 1024), v);
    if (!timing_.FitsInBar(sounding)) {
        barOverflow_ = true;
        return;
    }
    w_.writeRelativeTexts(offset_);
    w_.openElement("note");
    w_.writeEmptyElement("rest/");
    w_.writeIntElement("duration", durationInDivisions(sounding, divisions_));
    w_.writeIntElement("voice", v + 1);
    w_.writeNoteType(typeCode);
    for (int i = 0; i < dots; ++i) w_.writeEmptyElement("dot/");
    w_.writeTimeModification(divisions_, v);
    w_.writeNotations(v, length, -1, 0, 0, 0, true, false);
    w_.writeLyrics(offset_);
    w_.closeElement("note");
    timing_.RaisePending(v, sounding);
    NoteVoiceEnd(v);
}

// ---------------------------------------------------------------------------
// Group marks and texts.

void MusicXmlPartWriter::OnGroup(const std::uint8_t* r) {
    const int v = groupVoice(r);
    const std::int32_t span = groupSpan(r);
    switch (groupSubtype(r)) {
        case kGroupTuplet: {
            const std::int32_t written = tupletNumber(r) * (tupletBaseValue(r) + 1) * 8;
            try {
                CNVReader reader(model_);
                reader.AttachAt(offset_, staff_);
                reader.RestoreState(timing_, barOverflow_, contentSeen_, noteSeen_, staff_);
                // The writer times each voice by its own notes. The reader's
                // shared voice timing may put the group's voice past the
                // barline where the writer has it inside the bar, and then
                // finds none of the group's notes: the group would be lost
                // and its notes written at their plain values, too long for
                // the bar. So the look-ahead finds the notes by the group's
                // span alone; the writer ends a group at the barline itself.
                reader.lookAheadIgnoresBarTiming = true;
                TupletRecord record;
                if (record.Read(r, staff_, reader, true)) w_.recordTuplet(v, span * 8, written, record);
            } catch (const CNiffWriterError& e) {
                if (writerErrorCode(e) != kWriterErrorDropRecord) throw;
            }
            break;
        }
        case kGroupSlur: w_.recordSlur(v, span * 8); break;
        case kGroupTie: w_.tieRequested = 1; break;
        case kGroupPedal: w_.pendingPedal = static_cast<std::int16_t>(decodeLineOnOff(r)); break;
        case kGroupOrnament: w_.pendingOrnament = static_cast<std::int16_t>(decodeOrnamentCode(r)); break;
        default: break;
    }
}

void MusicXmlPartWriter::OnText(const std::uint8_t* r) {
    switch (textRecordSubtype(r)) {
        case 9: w_.pendingSign = 2; break;
        case 10: w_.pendingSign = 1; break;
        case 18: w_.recordHairpin(r, model_.scoreFileVersion, CNiffDescriptionHairpin::kCrescendo); break;
        case 19: w_.recordHairpin(r, model_.scoreFileVersion, CNiffDescriptionHairpin::kDiminuendo); break;
        default: break;
    }
}

}  // namespace cx
