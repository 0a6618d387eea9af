/*
 * Writes a score as a MIDI file: a conductor track with texts, tempos and time signatures, then
 * the part tracks. writeScoreMidiFile turns settings and ranges into a WriterSetup and picks the
 * staves; writeFile then runs writeConductorTrack first, because the part tracks read the jump
 * markers and tempo marks it puts into the setup. A PartTrackWriter walks one staff in performance
 * order, collects a bar's events with ticks counted from the bar's start, and turns them into
 * delta times in flush. For playback the first part track also fills the bar time table in the
 * shared ScoreMidiState.
 */
#include "playback/score_midi_writer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "common/app_settings.h"
#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/save_failure_message.h"
#include "common/string_table.h"
#include "playback/midi_file_output.h"
#include "playback/performance_start.h"
#include "score/performance_terms.h"
#include "playback/performance_walk.h"
#include "playback/voice_alignment.h"
#include "score/instrument_catalogue.h"
#include "score/pitch_spelling.h"
#include "score/score_model.h"
#include "score/text_encoding.h"

namespace cx {

using namespace score_midi;

namespace {

constexpr int kNotStoredText = 10232;
constexpr int kScoreCreditText = 10271;

// Limits for one bar: readGroup hands on no more members once the event list or the slot table
// reaches its limit, storeText drops further texts, and processMember drops further heads of a
// chord.
constexpr std::size_t kEventReadLimit = 4080;
constexpr std::size_t kNoteSlotLimit = 1020;
constexpr std::size_t kMaxTextsPerBar = 1536;
constexpr std::size_t kMaxPitchesPerNote = 32;
// Microseconds per quarter note, as in a MIDI tempo event: 60,000,000 / 3,750,000 is 16 quarter
// notes a minute.
constexpr int kFermataMicroseconds = 3750000;

// Open-string pitches above the reference C of tablature (guitar and four-line
// bass), lowest string first.
constexpr std::array<int, 6> kGuitarTuning = {16, 21, 26, 31, 35, 40};
constexpr std::array<int, 4> kBassTuning = {4, 9, 14, 19};

// The sounding pitch of a tablature head (fret bits 0-4, string bits 5-7);
// -1 for a string the tuning does not have.
int tablatureHeadPitch(int head, bool bass) {
    // Head 0x23 is string 1, fret 3: on the guitar 21 + 3 + 24 = 48. The open lowest string gives
    // 16 + 24 = 40.
    const int fret = head & 0x1F;
    const auto string = static_cast<std::size_t>(head >> 5);
    if (bass) return string < kBassTuning.size() ? kBassTuning[string] + fret + 24 : -1;
    return string < kGuitarTuning.size() ? kGuitarTuning[string] + fret + 24 : -1;
}

// Bit v set when voice v has a note or rest on the staff.
int voiceMaskOfStream(std::span<const std::uint8_t> stream, int version) {
    int mask = 0;
    for (RecordWalker w(stream, version); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        if (recordKind(r) == SymbolKind::Chord) mask |= 1 << chordVoice(r);
        if (recordKind(r) == SymbolKind::Rest) mask |= 1 << restVoice(r);
    }
    return mask;
}

// Looks for a chord whose record offset lies in the range; start is included, end is not. Staves
// without one get no track.
bool holdsChordBetween(std::span<const std::uint8_t> stream, int start, int end, int version) {
    for (RecordWalker w(stream, version); !w.atEnd(); w.next()) {
        const int at = static_cast<int>(w.offset());
        if (at >= end) break;
        if (at >= start && recordKind(w.record()) == SymbolKind::Chord) return true;
    }
    return false;
}

int accidentalOfHead(int code) {
    // Codes 0 and 1 both alter by nothing, but the caller skips code 0 altogether, while code 1
    // overwrites an earlier accidental or the key signature and so works as a natural.
    static constexpr int kAlter[] = {0, 0, 1, -1, 2, -2, 1, -1};
    return kAlter[code & 7];
}

// Each dot adds half of what was added before: 256 with two dots is 256 + 128 + 64 = 448.
int dottedLength(int base, int dots) {
    int length = base, add = base;
    for (int i = 0; i < dots; ++i) {
        add /= 2;
        length += add;
    }
    return length;
}

struct StoredText {
    std::u16string text;
    int metaKind = kMetaMarker;
};

// What a voice carries from one note to the next. The clock and grace restart with each bar in
// flush; slurs, tuplets and ties run on, and a tie's slot index is renumbered there.
struct VoiceState {
    int clock = 0;
    // Ticks taken by grace notes since the last normal note. They delay the start of the next
    // normal note and shorten it, without moving the clock.
    int grace = 0;
    bool tuplet = false;
    // The tuplet's sounding length and its written length in ticks. Elapsed counts written ticks,
    // while the start is a value of the voice's clock.
    int tupletReal = 0;
    int tupletWritten = 0;
    int tupletStart = 0;
    int tupletElapsed = 0;
    int slurLeft = 0;
    // Set until the slur's first note has passed, whose length is not counted against the slur.
    bool slurFresh = false;
    bool tied = false;
    // Index into slots_ of the note still sounding; meaningful while tied is set.
    int tieSlot = -1;
    // A tie record stands before the voice's next note: that note is held
    // into the voice's note after it.
    bool tieNext = false;
};

// One chord or rest of a column of simultaneous records. The duration is in ticks, where a quarter
// note has 256.
struct GroupMember {
    const std::uint8_t* record = nullptr;
    int offset = 0;
    int voice = 0;
    bool rest = false;
    bool grace = false;
    int duration = 0;
};

struct WriterSetup {
    const ScoreModel* model = nullptr;
    int version = kLatestScoreFileVersion;
    int staffCount = 0;
    bool forPlayback = false;
    bool expandRepeats = true;
    bool countMultiBarRests = true;
    bool oneTrackPerVoice = false;
    bool shaped = true;
    WalkScore walk;
    // The two lists run in parallel: markTempos[i] is the tempo that results from marks[i]. Both
    // are empty until writeConductorTrack has run.
    std::vector<TempoMark> marks;
    std::vector<int> markTempos;
};

// One part track: the walk of its staff and the events of the current bar.
class PartTrackWriter {
public:
    // Keeps references to the setup, the output and the instrument, so they must outlive the
    // writer. voiceFilter has one bit per voice and is matched against the events' masks.
    // ownProgram counts from 1, whereas the program events count from 0.
    PartTrackWriter(const WriterSetup& setup, MidiFileOutput& out, int staff, int voiceFilter, int channel,
                    int ownProgram, const CatalogueInstrument& instrument, bool recordBarTimes)
        : setup_(setup), out_(out), staff_(staff), filter_(voiceFilter), channel_(channel), ownProgram_(ownProgram),
          instrument_(instrument), recordBarTimes_(recordBarTimes), walk_(setup.walk, staff) {}

    void write();

private:
    std::optional<WalkItem> nextItem();
    void pushBack(const WalkItem& item) { pushedBack_ = item; }
    void refillAccidentals();
    void flush(const WalkItem& bar);
    void updateTempoInForce();
    void readGroup(const WalkItem& first);
    void processMember(const GroupMember& m);
    void applySpanner(const std::uint8_t* r);
    void applyText(const std::uint8_t* r, std::size_t available);
    void storeText(std::u16string text, int metaKind);
    int noteDuration(const std::uint8_t* r, bool& grace) const;
    void clefForHead(const std::uint8_t* r, int& clef, int& octave) const;

    const WriterSetup& setup_;
    MidiFileOutput& out_;
    int staff_;
    int filter_;
    int channel_;
    int ownProgram_;
    const CatalogueInstrument& instrument_;
    bool recordBarTimes_;
    PerformanceWalk walk_;
    // One item of lookahead: readGroup reads until an item no longer belongs to its column and
    // hands that one back.
    std::optional<WalkItem> pushedBack_;

    MidiEventList events_;
    std::vector<NoteSlot> slots_;
    std::vector<StoredText> texts_;
    std::array<VoiceState, 4> voices_{};
    VoiceAlignmentState alignment_;
    // The alteration in semitones for each of the 32 staff positions: the key signature, overlaid
    // by the accidentals met since the last refill.
    std::array<int, 32> accidentals_{};
    int dynamicLevel_ = kDefaultDynamicLevel;
    int hairpinStep_ = 0;
    int hairpinTarget_ = 0;
    int articulationPercent_ = 100;
    // Performance ticks up to the start of the current bar; compared with the ticks of the tempo
    // marks.
    long long trackTick_ = 0;
    int tempoInForce_ = kDefaultTempo;
    // Ticks that have gone by since the last event written. The next event written takes them into
    // its delta time.
    long long pending_ = 0;
    bool haveTextTime_ = false;
    // Start of the note processed last, counted from the current bar's start. Texts, dynamics and
    // instrument changes attach to it.
    int textTime_ = 0;
    double barEndTime_ = 0.0;
};

std::optional<WalkItem> PartTrackWriter::nextItem() {
    if (pushedBack_) {
        WalkItem item = *pushedBack_;
        pushedBack_.reset();
        return item;
    }
    WalkItem item = walk_.next();
    if (item.event == WalkEvent::End) return std::nullopt;
    return item;
}

void PartTrackWriter::refillAccidentals() {
    // Puts the key signature of the walk's present position back and drops all accidentals. Needed
    // at every bar end, and wherever clef or key may differ, as after a jump.
    const WalkCursor& c = walk_.cursor();
    fillKeySignatureAccidentals(accidentals_, c.keySharps, c.keyCount, c.clefType);
}

void PartTrackWriter::updateTempoInForce() {
    for (std::size_t i = 0; i < setup_.marks.size(); ++i) {
        // There is no early exit, so the last mark at or before the track's position wins. The
        // lower bound of 1 keeps the division by the tempo in flush from meeting zero.
        if (setup_.marks[i].tick <= trackTick_) tempoInForce_ = std::max(1, setup_.markTempos[i]);
    }
}

// Takes over the state in force where the range begins, then handles the walk item by item.
// Nothing but key signatures and the end of the track is written outside flush, which also places
// the bar's events in time.
void PartTrackWriter::write() {
    const StaffStartState& start = setup_.walk.start.staves[static_cast<std::size_t>(staff_)];
    dynamicLevel_ = start.dynamicLevel;
    articulationPercent_ = start.articulationPercent;
    tempoInForce_ = setup_.walk.start.tempo;
    fillKeySignatureAccidentals(accidentals_, start.keySharps, start.keyCount, start.clefType);
    // Mask 15 lets the event through whichever voice the track is filtered for.
    if (start.instrumentChange >= 0 && channel_ != kPercussionChannel)
        events_.insertBefore(15, 0, start.instrumentChange & 0x7F, kEventProgram, 0);
    updateTempoInForce();

    while (auto item = nextItem()) {
        switch (item->event) {
            case WalkEvent::BarEnd: flush(*item); break;
            case WalkEvent::Jump: refillAccidentals(); break;
            case WalkEvent::Silence:
                // Silence produces no event; its ticks go into the next delta time and move the
                // track on for the tempo marks.
                pending_ += item->silenceTicks;
                trackTick_ += item->silenceTicks;
                break;
            case WalkEvent::Record: {
                const std::uint8_t* r = item->record;
                switch (recordKind(r)) {
                    case SymbolKind::Clef: refillAccidentals(); break;
                    case SymbolKind::KeySignature:
                        if (keyHidden(r[0])) break;
                        out_.keySignature(0, keySignedCount(r[0]));
                        refillAccidentals();
                        break;
                    case SymbolKind::Group:
                        if (!item->borrowed) applySpanner(r);
                        break;
                    case SymbolKind::Text:
                        if (!item->borrowed) applyText(r, static_cast<std::size_t>(item->length));
                        break;
                    case SymbolKind::Chord:
                    case SymbolKind::Rest: readGroup(*item); break;
                    default: break;
                }
                break;
            }
            default: break;
        }
    }
    out_.endOfTrack(1);
}

// Length in ticks from the value code: 8 << 5 is 256, a quarter note. A multi-bar rest takes the
// length of the current bar. An appoggiatura gets half its written value, so an eighth of 128
// sounds for 64.
int PartTrackWriter::noteDuration(const std::uint8_t* r, bool& grace) const {
    int duration = 0;
    grace = false;
    if (recordKind(r) == SymbolKind::Rest) {
        duration = restIsMultiBar(r) ? walk_.cursor().barTicks() : dottedLength(8 << restValueCode(r), restDots(r));
    } else {
        duration = dottedLength(8 << chordValueCode(r), chordDots(r));
        grace = chordAppoggiatura(r);
        if (grace) duration /= 2;
    }
    return duration;
}

// A chord drawn on the neighbouring staff is read in that staff's clef. This writer walks its own
// staff alone, so it uses the neighbour's clef from the start of the performance. Staff 0 holds
// the page texts, so staff 1 has no neighbour above and falls back to treble; the last staff falls
// back to bass.
void PartTrackWriter::clefForHead(const std::uint8_t* r, int& clef, int& octave) const {
    clef = walk_.cursor().clefType;
    octave = walk_.cursor().octaveCode;
    const int cross = chordCrossStaff(r);
    if (cross == 1) {
        if (staff_ - 1 >= 1) {
            const StaffStartState& s = setup_.walk.start.staves[static_cast<std::size_t>(staff_ - 1)];
            clef = s.clefType;
            octave = s.octaveCode;
        } else {
            clef = kClefTreble;
            octave = 0;
        }
    } else if (cross == 2) {
        if (staff_ + 1 < setup_.staffCount) {
            const StaffStartState& s = setup_.walk.start.staves[static_cast<std::size_t>(staff_ + 1)];
            clef = s.clefType;
            octave = s.octaveCode;
        } else {
            clef = kClefBass;
            octave = 0;
        }
    }
}

// Reads a whole column of simultaneous chords and rests before any of it is processed, because the
// voices' start times are aligned from the lengths of all members. Texts wait until the members
// are done, so that textTime_ names this column's note and not the one before.
void PartTrackWriter::readGroup(const WalkItem& first) {
    std::vector<GroupMember> members;
    std::vector<std::pair<const std::uint8_t*, int>> deferred;  // spanners and texts after the column
    auto addMember = [&](const WalkItem& item) {
        GroupMember m;
        m.record = item.record;
        m.offset = item.offset;
        m.rest = recordKind(item.record) == SymbolKind::Rest;
        m.voice = m.rest ? restVoice(item.record) : chordVoice(item.record);
        m.duration = noteDuration(item.record, m.grace);
        if (setup_.walk.model && scoreMidiState().storedDuration) {
            const float seconds = scoreMidiState().storedDuration(staff_, item.offset);
            // A stored duration replaces the written one. It is in seconds at 100 quarter notes a
            // minute with 256 ticks each: 0.6 s gives 0.6 * 100 / 60 * 256 = 256 ticks.
            if (seconds > 0.0f) m.duration = static_cast<int>(static_cast<double>(seconds) * 100.0 / 60.0 * 256.0);
        }
        members.push_back(m);
    };
    auto hasMember = [&](int voice) {
        return std::any_of(members.begin(), members.end(), [&](const GroupMember& m) { return m.voice == voice; });
    };
    addMember(first);
    while (auto item = nextItem()) {
        if (item->event != WalkEvent::Record) {
            pushBack(*item);
            break;
        }
        const std::uint8_t* r = item->record;
        const SymbolKind kind = recordKind(r);
        if (kind == SymbolKind::Group) {
            // A mark of a voice with no record in the column yet belongs to
            // that voice's record further on in it; one of a voice already
            // here belongs to what follows the column.
            if (!hasMember(groupVoice(r)))
                applySpanner(r);
            else
                deferred.emplace_back(r, item->offset);
            continue;
        }
        if (kind == SymbolKind::Text) {
            deferred.emplace_back(r, item->offset);
            continue;
        }
        // The column flag marks a chord or rest that sounds together with the one before it. A
        // multi-bar rest is kept out even when flagged.
        if ((kind == SymbolKind::Chord && chordColumnFlag(r)) ||
            (kind == SymbolKind::Rest && restColumnFlag(r) && !restIsMultiBar(r))) {
            addMember(*item);
            continue;
        }
        pushBack(*item);
        break;
    }

    std::array<int, 4> noteLengths{}, restLengths{}, clocks{}, graces{};
    bool anyTuplet = false, normalNote = false;
    for (const GroupMember& m : members) {
        auto& slot = m.rest ? restLengths : noteLengths;
        // Lengths add up per voice, since a voice may have several records in one column, such as
        // a grace note and its main note.
        slot[static_cast<std::size_t>(m.voice)] += m.duration;
        normalNote = normalNote || (!m.rest && !m.grace);
    }
    for (std::size_t v = 0; v < 4; ++v) {
        anyTuplet = anyTuplet || voices_[v].tuplet;
        clocks[v] = voices_[v].clock;
        graces[v] = voices_[v].grace;
    }
    // The alignment may change the clocks and graces, so they are copied back before the members
    // use them. The last argument holds back while a voice is in a tuplet or when the column has
    // no normal note.
    syncVoiceStartTimes(alignment_, clocks, noteLengths, restLengths, &graces, !anyTuplet && normalNote);
    for (std::size_t v = 0; v < 4; ++v) {
        voices_[v].clock = clocks[v];
        voices_[v].grace = graces[v];
    }
    // Members are processed voice by voice, in record order within a voice, because each one
    // starts where the voice's clock was left by the one before.
    for (int v = 0; v < 4; ++v) {
        for (const GroupMember& m : members) {
            if (m.voice != v) continue;
            if (events_.size() >= kEventReadLimit || slots_.size() >= kNoteSlotLimit) break;
            processMember(m);
        }
    }
    for (const auto& [r, length] : deferred) {
        if (recordKind(r) == SymbolKind::Group)
            applySpanner(r);
        else
            applyText(r, static_cast<std::size_t>(length));
    }
}

// Turns one chord or rest into events and moves its voice on. The tuplet comes first since it
// changes the length that the slur, the gap and the clock use. A rest leaves early: it uses up
// time but starts no note, moves no hairpin and does not become the anchor for texts.
void PartTrackWriter::processMember(const GroupMember& m) {
    VoiceState& vs = voices_[static_cast<std::size_t>(m.voice)];
    const std::uint8_t* r = m.record;
    int d = m.duration;
    if (!m.grace && vs.tuplet) {
        vs.tupletElapsed += d;
        if (vs.tupletElapsed <= vs.tupletWritten) {
            const long long e = vs.tupletElapsed;
            // The end is computed from the tuplet's start with rounding, so errors do not add up.
            // Three eighths (written 384) in the time of 256 end at 85, 171 and 256 and thus last
            // 85, 86 and 85 ticks.
            const long long end =
                vs.tupletStart + (2 * e * vs.tupletReal + vs.tupletWritten) / (2LL * vs.tupletWritten);
            d = static_cast<int>(end) - vs.clock;
        } else {
            // A note that reaches past the written length ends the tuplet and keeps its own
            // written length.
            vs.tuplet = false;
        }
    }
    bool slurred = false;
    if (!m.grace && vs.slurLeft > 0) {
        // With a slur of 512 ticks over quarter notes, the first leaves 512, the second 256 and
        // the third 0, so three notes are slurred, the last being the one that starts at 512.
        // Rests count the slur down but are not slurred themselves.
        slurred = !m.rest;
        if (vs.slurFresh)
            vs.slurFresh = false;
        else
            vs.slurLeft -= d;
    }
    if (m.rest) {
        vs.clock += d;
        return;
    }
    if (!m.grace && hairpinStep_ != 0) {
        // Each normal chord, in whichever voice, moves the level one step. From 80 with step 5 and
        // target 96 the levels are 85, 90, 95 and 96, and the hairpin is over.
        dynamicLevel_ += hairpinStep_;
        if ((hairpinStep_ > 0 && dynamicLevel_ >= hairpinTarget_) || (hairpinStep_ < 0 && dynamicLevel_ <= hairpinTarget_)) {
            dynamicLevel_ = hairpinTarget_;
            hairpinStep_ = 0;
        }
    }

    // Pitches of the heads; heads outside the MIDI range are left out.
    const ScoreModel& model = *setup_.model;
    const auto s = static_cast<std::size_t>(staff_);
    const bool tablature = model.staves.staffTabFlags[s] != 0;
    int clef = 0, octave = 0;
    clefForHead(r, clef, octave);
    std::vector<int> pitches;
    const int heads = chordHeadCount(r);
    for (int i = 0; i < heads; ++i) {
        // The head bytes begin at byte 5 of the record: position in the low five bits, accidental
        // code (or the string, in tablature) in the upper three.
        const int head = r[5 + i];
        const int position = head & 0x1F;
        int pitch = -1;
        if (tablature) {
            pitch = tablatureHeadPitch(head, model.staves.staffTabTypes[s] == 4);
        } else if (channel_ == kPercussionChannel) {
            // On percussion staves the position picks the sound directly; clef, accidentals and
            // transposition play no part.
            pitch = instrument_.positionMap[static_cast<std::size_t>(position)];
        } else {
            const int code = head >> 5;
            // The accidental is stored and not just applied, so later notes on the same position
            // keep it until the next refill.
            if (code != 0) accidentals_[static_cast<std::size_t>(position)] = accidentalOfHead(code);
            pitch = staffPositionPitch(position, clef, octave) + accidentals_[static_cast<std::size_t>(position)] +
                    readingTransposition(instrument_);
        }
        if (pitch >= 0 && pitch <= 127 && pitches.size() < kMaxPitchesPerNote) pitches.push_back(pitch);
    }

    const int bits = chordArticulationFlags(r);
    // Articulations change the velocity, not the dynamic level, so they do not affect later notes.
    // Several add up, for example 25 + 44 = 69; the sum with the level is limited in flush. Bit
    // 0x08 acts on the length, in articulationGap.
    int adjust = 0;
    if (bits & 0x01) adjust += 25;
    if (bits & 0x02) adjust += 44;
    if (bits & 0x04) adjust += 6;
    if (bits & 0x10) adjust += 12;
    if (bits & 0x20) adjust -= 6;
    if (bits & 0x40) adjust += 6;

    const int c = vs.clock;
    const int g = vs.grace;
    // After a grace note of 64, a quarter note at clock 0 starts at 64 with 256 - 64 = 192 ticks
    // left. Its gap is 19 and its length 173, so it is released at 237, still inside its own
    // quarter.
    const int start = c + g;
    const int dotArticulation = chordDotArticulation(r);
    const int gap = articulationGap(d - g, dotArticulation, bits, setup_.shaped, slurred);
    const int length = d - g - gap;
    int off = 0;
    if (!m.grace) {
        // The articulation percentage scales the sounding length but not the clock: a length of
        // 231 at 50 percent is released after 115 ticks, and the next note still starts on time.
        off = setup_.shaped ? start + length * articulationPercent_ / 100 : start + length;
    } else {
        off = start + d - gap;
        if (setup_.shaped) off += length * articulationPercent_ / 100 - length;
    }

    int slot = -1;
    // The tie holds only if the whole chord has the same pitches. The note then keeps its slot and
    // gets no new note-on, which would strike it again.
    const bool continues = vs.tied && vs.tieSlot >= 0 && static_cast<std::size_t>(vs.tieSlot) < slots_.size() &&
                           slots_[static_cast<std::size_t>(vs.tieSlot)].pitches == pitches;
    if (continues) {
        slot = vs.tieSlot;
    } else {
        // A chord left without any pitch still gets a slot and events, so its time and texts stay
        // in place; flush then writes nothing for it.
        NoteSlot ns;
        ns.pitches = pitches;
        ns.velocityBase = dynamicLevel_;
        ns.velocityAdjust = adjust;
        slots_.push_back(std::move(ns));
        slot = static_cast<int>(slots_.size()) - 1;
        events_.insertAfter(1 << m.voice, start, slot, kEventNoteOn, length);
        // The tie did not continue. The held note got no note-off when it was tied, and its slot
        // is forgotten below, so its release has to be entered here.
        if (vs.tied && vs.tieSlot >= 0 && static_cast<std::size_t>(vs.tieSlot) < slots_.size())
            events_.insertBefore(1 << m.voice, c + d - 1, vs.tieSlot, kEventNoteOff, 0);
    }
    vs.tied = false;
    vs.tieSlot = -1;

    if (!m.grace) {
        // A normal note uses up the grace time before it: it started late but ends where it would
        // have ended anyway. A grace note adds to the grace time and leaves the clock alone.
        vs.clock = c + d;
        vs.grace = 0;
    } else {
        vs.grace += d;
    }
    if (vs.tieNext) {
        // Tied on: the note keeps sounding, and the voice's next note with
        // the same pitches continues it.
        vs.tied = true;
        // No note-off is entered yet; the note that takes this slot over enters it, or the branch
        // above does when the pitches differ.
        vs.tieSlot = slot;
        vs.tieNext = false;
    } else {
        events_.insertBefore(1 << m.voice, off, slot, kEventNoteOff, length);
    }
    haveTextTime_ = true;
    textTime_ = start;

    if (dotArticulation == 1) {
        // The fermata is played as a slower tempo for the last 32 ticks before the release. At
        // 3.75 s for 256 ticks they take about 0.47 s. The tempo in force is then restored at the
        // release.
        events_.insertAfter(15, off - 32, kFermataMicroseconds, kEventTempo, 0);
        events_.insertAfter(15, off, static_cast<int>(tempoMicroseconds(tempoInForce_)), kEventTempo, 0);
    }
}

void PartTrackWriter::applySpanner(const std::uint8_t* r) {
    const int subtype = groupSubtype(r);
    VoiceState& vs = voices_[static_cast<std::size_t>(groupVoice(r))];
    // Spans are stored in units of 8 ticks, so 32 stands for a quarter note.
    const int span = groupSpan(r) * 8;
    switch (subtype) {
        case kGroupTuplet: {
            // Three eighths come as number 3 with base value 15: 3 * 16 * 8 = 384 written ticks.
            // Zero must not get through, because processMember divides by this value.
            const int written = tupletNumber(r) * (tupletBaseValue(r) + 1) * 8;
            if (span <= 0 || written <= 0) break;  // reads as no tuplet
            vs.tuplet = true;
            vs.tupletReal = span;
            vs.tupletWritten = written;
            vs.tupletStart = vs.clock;
            vs.tupletElapsed = 0;
            break;
        }
        case kGroupSlur:
            vs.slurLeft = span;
            // The note after the mark starts the slur and is left out of the countdown.
            vs.slurFresh = true;
            break;
        case kGroupTie:
            // The tie stands before the note it starts from, as the page
            // draws it: the voice's next note is held into the one after.
            vs.tieNext = true;
            break;
        default: break;
    }
}

void PartTrackWriter::storeText(std::u16string text, int metaKind) {
    // A text needs a note to stand at, so those before the track's first note are dropped.
    if (text.empty() || !haveTextTime_ || texts_.size() >= kMaxTextsPerBar) return;
    // The event refers to the text by its index. The text is added only once the event list has
    // taken the event, which keeps events and indices in step.
    if (!events_.insertBefore(15, textTime_, static_cast<int>(texts_.size()), kEventText, 0)) return;
    texts_.push_back({std::move(text), metaKind});
}

// Texts become markers or lyrics in the track, and some also act on the playing. Dynamics and
// articulation reach back to the note at textTime_, which is already in the event list, as well as
// forward to the notes that follow.
void PartTrackWriter::applyText(const std::uint8_t* r, std::size_t available) {
    const int subtype = textSubtype(r);
    switch (subtype) {
        case 0:
        case 4:
        case 22: storeText(readTextRecordExpanded(r, available, setup_.version), kMetaMarker); break;
        case 1: storeText(readTextRecordExpanded(r, available, setup_.version), kMetaLyric); break;
        case 18:
            // Starts a hairpin that processMember carries out chord by chord; 18 rises towards 96,
            // 19 falls towards 48.
            hairpinStep_ = 5;
            hairpinTarget_ = 96;
            break;
        case 19:
            hairpinStep_ = -5;
            hairpinTarget_ = 48;
            break;
        case 21: {
            std::u16string text = readTextRecordExpanded(r, available, setup_.version);
            int kind = 0, value = 0;
            if (parseTempoWord(text, kind, value)) {
                switch (kind) {
                    case kTermDynamicLevel:
                    case kTermDynamicChange:
                    case kTermAccent:
                        // Values are percentages of the full velocity: 80 gives 80 * 127 / 100 =
                        // 101. A level replaces the present one, while the other two kinds add to
                        // it.
                        if (kind == kTermDynamicLevel)
                            dynamicLevel_ = value * 127 / 100;
                        else
                            dynamicLevel_ += value * 127 / 100;
                        if (haveTextTime_) events_.setVelocityAt(slots_, textTime_, dynamicLevel_);
                        if (kind == kTermAccent) {
                            // An accent also goes on changing the level by the same amount with
                            // each following chord, until 1 or 127 is reached.
                            hairpinStep_ = value * 127 / 100;
                            hairpinTarget_ = value < 0 ? 1 : 127;
                        }
                        break;
                    case kTermArticulation:
                        articulationPercent_ = value;
                        if (haveTextTime_) events_.scaleNoteOffAt(textTime_, value);
                        break;
                    case kTermInstrument:
                        if (channel_ != kPercussionChannel) {
                            // The value -1 returns to the staff's own instrument, whose number
                            // counts from 1 and is lowered to the event's count from 0.
                            const int program = value == -1 ? ownProgram_ - 1 : value;
                            events_.insertBefore(15, haveTextTime_ ? textTime_ : 0, std::clamp(program, 0, 127),
                                                 kEventProgram, 0);
                        }
                        break;
                    default: break;
                }
            }
            // The word is kept as a marker whether or not it was understood as a playing
            // instruction.
            storeText(std::move(text), kMetaMarker);
            break;
        }
        default: break;
    }
}

// Writes the bar's events and carries the state over to the next bar. The order at the end
// matters: the bar's time is worked out with the tempo at its start before that tempo is updated,
// and tied slots are saved before the slot table is replaced.
void PartTrackWriter::flush(const WalkItem& bar) {
    const int b = bar.barTicks;
    int last = 0;
    auto delta = [&](int t) {
        // Only the first event written takes the pending ticks; further events at the same tick,
        // such as the other notes of a chord, get 0. The limit is the largest delta time a MIDI
        // file can hold.
        const long long d = std::max(0, t - last) + pending_;
        pending_ = 0;
        last = t;
        return static_cast<std::uint32_t>(std::min<long long>(d, 0x0FFFFFFF));
    };
    for (const MidiEventItem& item : events_.items()) {
        // Events of other voices are skipped before delta is called, so their time is not lost but
        // goes to the next event that is written.
        if ((item.voiceMask & filter_) == 0) continue;
        const bool beyond = item.tick >= b;
        // Nothing is written past the bar's end. Late releases, tempos and programs move to the
        // barline, while late note-ons and texts are dropped.
        const int t = beyond ? b : std::max(0, item.tick);
        switch (item.kind) {
            case kEventNoteOn: {
                NoteSlot& slot = slots_[static_cast<std::size_t>(item.value)];
                if (beyond) {
                    // Remembered so that the release of this note is left out too.
                    slot.notStarted = true;
                    break;
                }
                // The velocity is read from the slot only now, which lets setVelocityAt change it
                // after the note was entered.
                const int velocity = clampMidiVelocity(slot.velocityBase + slot.velocityAdjust);
                for (int pitch : slot.pitches) {
                    out_.delta(delta(t));
                    out_.channelEvent(0x90, channel_, pitch, velocity);
                }
                break;
            }
            case kEventNoteOff: {
                const NoteSlot& slot = slots_[static_cast<std::size_t>(item.value)];
                if (slot.notStarted) break;
                for (int pitch : slot.pitches) {
                    out_.delta(delta(t));
                    // In MIDI a note-on with velocity 0 is a note-off.
                    out_.channelEvent(0x90, channel_, pitch, 0);
                }
                break;
            }
            case kEventText: {
                if (beyond) break;
                const StoredText& text = texts_[static_cast<std::size_t>(item.value)];
                out_.metaText(delta(t), text.metaKind, text.text);
                break;
            }
            case kEventTempo: out_.tempo(delta(t), static_cast<std::uint32_t>(item.value)); break;
            case kEventProgram:
                out_.delta(delta(t));
                out_.channelEvent(0xC0, channel_, item.value);
                break;
            default: break;
        }
    }
    // The rest of the bar is carried over. If the last event of a bar of 1024 ticks came at 999,
    // the next bar's first event at tick 0 gets a delta of 25.
    pending_ += std::max(0, b - last) + bar.extraTicks;

    if (recordBarTimes_) {
        ScoreMidiState& state = scoreMidiState();
        if (state.barTimeTable.size() < static_cast<std::size_t>(kMaxBarTimeEntries)) {
            // Bar times are in seconds. Code 5 is a beat of 256 ticks and a denominator of 4, so a
            // 4/4 bar at tempo 100 lasts 4 * 1 * 60 / 100 = 2.4 s. Extra ticks count as fractions
            // of a beat.
            const double beatTicks = 8 << (bar.code & 7);
            const double beats = bar.numerator + bar.extraTicks / beatTicks;
            const double denominator = 1 << (7 - (bar.code & 7));
            barEndTime_ += beats * (4.0 / denominator) * 60.0 / tempoInForce_;
            state.barTimeTable.push_back({barEndTime_, bar.position.bar, bar.position.system, bar.position.page});
        }
    }

    trackTick_ += b + bar.extraTicks;
    updateTempoInForce();
    events_.clear();
    texts_.clear();
    // Notes held by ties stay; they move to the front of the slot table.
    std::vector<NoteSlot> kept;
    for (VoiceState& v : voices_) {
        v.clock = 0;
        v.grace = 0;
        if (v.tied && v.tieSlot >= 0 && static_cast<std::size_t>(v.tieSlot) < slots_.size()) {
            // Each voice still holding a note gets its new slot index at once, since the old index
            // means nothing after the table is replaced.
            kept.push_back(slots_[static_cast<std::size_t>(v.tieSlot)]);
            v.tieSlot = static_cast<int>(kept.size()) - 1;
        } else {
            v.tied = false;
            v.tieSlot = -1;
        }
    }
    slots_ = std::move(kept);
    // The anchor moves into the new bar's count and turns negative: 768 in a bar of 1024 becomes
    // -256. A text before the next note is then written at tick 0 of the new bar.
    if (haveTextTime_) textTime_ -= b;
    refillAccidentals();
}

// ---------------------------------------------------------------------------

void writeConductorTrack(WriterSetup& setup, MidiFileOutput& out) {
    // Besides writing track 0, this completes the setup for the part tracks with the jump markers,
    // the tempo marks and their resulting tempos.
    const ScoreModel& model = *setup.model;
    const PerformanceStartState& start = setup.walk.start;
    out.beginTrack();
    out.startupSystemExclusive();
    out.metaText(0, kMetaCopyright, utf8ToWide(loadResString(kScoreCreditText)));
    // A MIDI file without a time signature is read as 4/4, which is numerator 4 with code 5, so
    // that one is left out.
    if (start.numerator != 4 || start.code != 5) out.timeSignature(0, start.numerator, start.code);

    // The page texts.
    const auto pageStream = model.stream(0);
    const int pageStart = setup.walk.startOffsets[0];
    const int pageEnd = setup.walk.endOffsets[0];
    for (RecordWalker w(pageStream, setup.version); !w.atEnd(); w.next()) {
        const int at = static_cast<int>(w.offset());
        if (at >= pageEnd) break;
        if (at < pageStart || recordKind(w.record()) != SymbolKind::Text) continue;
        int kind = 0;
        switch (textSubtype(w.record())) {
            case 5: kind = kMetaTrackName; break;
            case 8: kind = kMetaCopyright; break;
            case 6:
            case 7:
            case 17:
            case 25: kind = kMetaText; break;
            // This continue belongs to the record loop, not to the switch: texts of other subtypes
            // are passed over entirely.
            default: continue;
        }
        const std::u16string text = readTextRecordPlain(w.record(), pageStream.size() - w.offset(), setup.version);
        if (!text.empty()) out.metaText(0, kind, text);
    }

    // Has to come before the first PerformanceWalk over this setup, so that the walks here and
    // those of the part tracks follow the same jumps.
    buildJumpMarkers(setup.walk);

    // The tempo marks of every staff, in performance order.
    for (int s = 1; s < setup.staffCount; ++s) {
        PerformanceWalk walk(setup.walk, s);
        for (WalkItem item = walk.next(); item.event != WalkEvent::End; item = walk.next()) {
            if (item.event != WalkEvent::Record || item.borrowed || recordKind(item.record) != SymbolKind::Text ||
                textSubtype(item.record) != 23)
                continue;
            TempoMark mark;
            // A mark takes effect at the start of its bar, wherever in the bar it stands. In a
            // repeated passage it is met, and entered, once for each time through.
            mark.tick = static_cast<int>(std::min<long long>(walk.barStartTick(), std::numeric_limits<int>::max()));
            const std::u16string text =
                readTextRecordExpanded(item.record, static_cast<std::size_t>(item.length), setup.version);
            if (tempoMarkOfText(text, mark.value, mark.relative)) addTempoMark(setup.marks, mark);
        }
    }
    setup.markTempos = resolveTempoMarks(setup.marks);
    // The starting tempo is needed only when no mark stands at tick 0 to set one.
    if (setup.marks.empty() || setup.marks.front().tick != 0) out.tempo(0, tempoMicroseconds(start.tempo));

    long long lastTick = 0;
    std::size_t nextMark = 0;
    auto deltaTo = [&](long long tick) {
        // The tick written last never moves back, so an item behind it is written with a delta of
        // 0.
        const long long d = std::max(0LL, tick - lastTick);
        lastTick = std::max(lastTick, tick);
        return static_cast<std::uint32_t>(std::min<long long>(d, 0x0FFFFFFF));
    };
    auto writeMarksUpTo = [&](long long tick) {
        for (; nextMark < setup.marks.size() && setup.marks[nextMark].tick <= tick; ++nextMark)
            out.tempo(deltaTo(setup.marks[nextMark].tick), tempoMicroseconds(setup.markTempos[nextMark]));
    };
    // The time signatures are taken from staff 1 alone, so that a change is not repeated for each
    // staff.
    if (setup.staffCount > 1) {
        int numerator = start.numerator, code = start.code;
        PerformanceWalk walk(setup.walk, 1);
        for (WalkItem item = walk.next(); item.event != WalkEvent::End; item = walk.next()) {
            bool write = false;
            if (item.event == WalkEvent::Record && recordKind(item.record) == SymbolKind::TimeSignature &&
                !timeIsMarker(item.record)) {
                write = true;
            } else if (item.event == WalkEvent::Jump) {
                // A jump can lead to a place with another time signature without passing a
                // signature record, so the values are compared.
                write = walk.cursor().numerator != numerator || walk.cursor().code != code;
            }
            if (!write) continue;
            numerator = walk.cursor().numerator;
            code = walk.cursor().code;
            // The tempo marks up to this tick go first, because one track must hold both kinds in
            // order of time.
            writeMarksUpTo(walk.barStartTick());
            out.timeSignature(deltaTo(walk.barStartTick()), numerator, code);
        }
    }
    writeMarksUpTo(std::numeric_limits<long long>::max());
    out.endOfTrack(0);
}

bool writeFile(WriterSetup& setup, MidiFileOutput& out, const std::vector<int>& trackCounts,
               const std::vector<int>& voiceMasks) {
    const ScoreModel& model = *setup.model;
    // The conductor track plus the part tracks. The header states the number before any track is
    // written, so the loop below must write exactly as many as trackCounts says.
    int trackTotal = 1;
    for (int n : trackCounts) trackTotal += n;
    out.header(trackTotal);
    writeConductorTrack(setup, out);

    const ScoreMidiState& state = scoreMidiState();
    int channelCounter = 1;
    bool firstPartTrack = true;
    for (int s = 1; s < setup.staffCount; ++s) {
        const auto si = static_cast<std::size_t>(s);
        if (trackCounts[si] == 0) continue;
        std::u16string name = model.staves.staffNames[si];
        if (name.size() > 32) name.resize(32);
        CatalogueInstrument instrument;
        // The catalogue number is used for staves with at least four lines and a result below
        // 1000. Failing that, a tablature staff gets a default program, and any other staff is
        // played as percussion.
        const int p = findInstrumentDefinition(name, s, &instrument);
        const int lines = model.staves.staffTabTypes[si];
        bool percussion = false;
        int program = 1;
        if (lines >= 4 && p < 1000) {
            program = p;
        } else if (model.staves.staffTabFlags[si] != 0) {
            program = defaultProgramForStaff(s);
        } else {
            percussion = true;
            program = 1;
        }
        program = std::clamp(program, 1, 128);
        const StaffStartState& start = setup.walk.start.staves[si];
        // MIDI counts sharps upwards and flats downwards: three flats are -3.
        const int keySigned = start.keySharps ? start.keyCount : -start.keyCount;
        int voiceIndex = 0;
        for (int t = 0; t < trackCounts[si]; ++t) {
            int filter = 15;
            if (setup.oneTrackPerVoice) {
                int seen = 0;
                for (int v = 0; v < 4; ++v) {
                    // Picks the voice for this track from the set bits: with mask 5 the first
                    // track gets voice 0 (filter 1) and the second voice 2 (filter 4). seen goes
                    // up only for voices that are in the mask.
                    if ((voiceMasks[si] & (1 << v)) && seen++ == voiceIndex) filter = 1 << v;
                }
                ++voiceIndex;
            }
            int channel = kPercussionChannel;
            if (!percussion) {
                channel = channelCounter;
                // Each melodic track takes the next channel, stepping over the percussion channel.
                // From 16 on the counter stands still, and all further tracks share that channel.
                if (channelCounter < 16) ++channelCounter;
                if (channelCounter == kPercussionChannel) ++channelCounter;
            }
            out.beginTrack();
            // A reverb level of -1 stands for no reverb setting.
            out.partTrackOpening(name, channel, state.useReverb ? std::clamp(state.reverbLevel, 0, 127) : -1,
                                 program - 1, keySigned);
            // Only the first part track records bar times; otherwise every staff would add the
            // same bars to the table again.
            PartTrackWriter track(setup, out, s, filter, channel, program, instrument,
                                  setup.forPlayback && firstPartTrack);
            track.write();
            firstPartTrack = false;
        }
    }
    // The length of a track is not known while it is being written, so the lengths are filled in
    // at the end.
    out.patchTrackLengths();
    return out.ok();
}

}  // namespace

ScoreMidiState& scoreMidiState() {
    static ScoreMidiState state;
    return state;
}

void resetScoreMidiState() { scoreMidiState() = ScoreMidiState{}; }

// The silence in ticks between a note's release and the end of its time; the first matching rule
// wins. For 256 ticks, bit 0x08 gives 256 - 208 = 48, dot articulation 6 gives 256 - 71 = 185 and
// 5 gives 128. Otherwise shaped output leaves 25, or 2 under a slur, and at most 50 for long
// notes.
int articulationGap(int length, int dotArticulation, int articulationBits, bool shaped, bool slurred) {
    if (articulationBits & 0x08) return length - static_cast<int>(length / 1.23);
    if (dotArticulation == 6) return length - static_cast<int>(length / 3.6);
    if (dotArticulation == 5) return length - static_cast<int>(length * 0.5);
    if (shaped) return std::min(slurred ? length / 128 : length / 10, 50);
    return 0;
}

// Keeps the list sorted by tick and places the event behind those of the same tick. Note-ons go in
// this way and note-offs through insertBefore, so a repeated pitch is released before it is struck
// again.
bool MidiEventList::insertAfter(int voiceMask, int tick, int value, int kind, int extra) {
    if (items_.size() >= kCapacity) return false;
    auto at = std::find_if(items_.begin(), items_.end(), [&](const MidiEventItem& e) { return e.tick > tick; });
    items_.insert(at, MidiEventItem{kind, value, tick, extra, voiceMask});
    return true;
}

bool MidiEventList::insertBefore(int voiceMask, int tick, int value, int kind, int extra) {
    if (kind == kEventProgram) {
        // Of several program changes at one tick the latest wins and takes the place of the
        // earlier one. This works even when the list is full.
        for (MidiEventItem& e : items_) {
            if (e.kind == kEventProgram && e.tick == tick) {
                e.value = value;
                return true;
            }
        }
    }
    if (items_.size() >= kCapacity) return false;
    auto at = std::find_if(items_.begin(), items_.end(), [&](const MidiEventItem& e) { return e.tick >= tick; });
    items_.insert(at, MidiEventItem{kind, value, tick, extra, voiceMask});
    return true;
}

// Changes the slots and not the events, since flush takes the velocity from the slot.
void MidiEventList::setVelocityAt(std::vector<NoteSlot>& slots, int tick, int level) const {
    for (const MidiEventItem& e : items_) {
        if (e.kind == kEventNoteOn && e.tick == tick && e.value >= 0 && static_cast<std::size_t>(e.value) < slots.size())
            slots[static_cast<std::size_t>(e.value)].velocityBase = level;
    }
}

void MidiEventList::scaleNoteOffAt(int tick, int percent) {
    // The note-ons are copied first because moving their note-offs changes the list that would
    // otherwise be walked.
    std::vector<MidiEventItem> ons;
    for (const MidiEventItem& e : items_) {
        if (e.kind == kEventNoteOn && e.tick == tick) ons.push_back(e);
    }
    for (const MidiEventItem& on : ons) {
        auto off = std::find_if(items_.begin(), items_.end(), [&](const MidiEventItem& e) {
            return e.kind == kEventNoteOff && e.value == on.value;
        });
        // A note tied onwards has no note-off yet and is left as it is.
        if (off == items_.end()) continue;
        MidiEventItem moved = *off;
        items_.erase(off);
        // Scaled from the length kept with the note-on, not from the present release, so a second
        // change does not multiply with the first: 231 at 50 percent always gives 115.
        moved.tick = on.tick + on.extra * percent / 100;
        auto at = std::find_if(items_.begin(), items_.end(), [&](const MidiEventItem& e) { return e.tick >= moved.tick; });
        items_.insert(at, moved);
    }
}

bool writeScoreMidiFile(const ScoreModel& model, const std::filesystem::path& path, const int* startOffsets,
                        const int* endOffsets, const std::uint8_t* staffEnabled, bool forPlayback) {
    ScoreMidiState& state = scoreMidiState();
    // Emptied at the start, so a failed write does not leave the bar times of an earlier score.
    // They are filled only for playback.
    state.barTimeTable.clear();
    const AppSettings& settings = appSettings();

    WriterSetup setup;
    setup.model = &model;
    setup.version = model.scoreFileVersion;
    setup.staffCount = std::clamp(model.staffCount, 0, kStaffSlots);
    setup.forPlayback = forPlayback;
    // Playback follows the repeats unless the settings say to ignore them; an exported file
    // expands them only when it is to be optimised for playback.
    setup.expandRepeats = forPlayback ? !settings.playbackIgnoresRepeats : settings.optimiseMidiForPlayback;
    setup.countMultiBarRests = !forPlayback || !settings.playbackIgnoresRepeats;
    setup.oneTrackPerVoice = !forPlayback && settings.oneVoicePerMidiTrack;
    setup.shaped = settings.optimiseMidiForPlayback || forPlayback;

    // At least one entry, because the conductor track reads the range of stream 0 even when there
    // are no staves.
    const auto count = static_cast<std::size_t>(std::max(setup.staffCount, 1));
    std::vector<int> starts(count, 0), ends(count, 0), trackCounts(count, 0), voiceMasks(count, 0);
    for (std::size_t s = 0; s < count; ++s) {
        const int length = static_cast<int>(model.stream(static_cast<int>(s)).size());
        starts[s] = startOffsets ? std::clamp(startOffsets[s], 0, length) : 0;
        // Null offsets stand for the whole stream. Given ones are clamped so that 0 <= start <=
        // end <= length holds for the walks.
        ends[s] = endOffsets ? std::clamp(endOffsets[s], starts[s], length) : length;
    }
    for (int s = 1; s < setup.staffCount; ++s) {
        const auto si = static_cast<std::size_t>(s);
        const bool enabled = !staffEnabled || staffEnabled[si] != 0;
        if (!enabled || !holdsChordBetween(model.stream(s), starts[si], ends[si], setup.version)) continue;
        // Read from the entire staff and not just the range. Rests count too, so with one track
        // per voice a voice holding nothing but rests also gets a track.
        voiceMasks[si] = voiceMaskOfStream(model.stream(s), setup.version);
        trackCounts[si] = setup.oneTrackPerVoice ? std::popcount(static_cast<unsigned>(voiceMasks[si])) : 1;
    }
    setup.walk.model = &model;
    setup.walk.startOffsets = starts;
    setup.walk.endOffsets = ends;
    setup.walk.expandRepeats = setup.expandRepeats;
    setup.walk.countMultiBarRests = setup.countMultiBarRests;
    setup.walk.start = findInitialTempoAndMeter(model, starts);
    // Ensures a start state for each staff, since the writers index this list by staff without
    // checking.
    setup.walk.start.staves.resize(count);

    SafeSave save(path);
    if (!save.isOpen()) {
        showCannotSaveFile(path);
        return false;
    }
    bool written = false;
    try {
        MidiFileOutput out(save.file());
        written = writeFile(setup, out, trackCounts, voiceMasks);
    } catch (const std::bad_alloc&) {
        // Running out of memory is treated like a failed write, so the user gets the message and
        // the file under the destination's name is not replaced.
        written = false;
    }
    if (!written || !save.commit()) {
        save.abandon();
        // The bar times belong to a file that was not stored, so they are dropped with it.
        state.barTimeTable.clear();
        showErrorText(loadResString(kNotStoredText));
        return false;
    }
    return true;
}

}  // namespace cx
