/*
 * Turns the record streams of a score back into tracks of one staff each. convertStavesToTracks
 * walks each chosen staff once; StaffWalk holds a tick position and a tuplet state for each of
 * four voices, and gaps between the voices become rests. Clef, key, time, slur and tie records
 * wait in pending and travel in the symbol bytes of the next entry made, while chord symbols and
 * several other texts join an entry already made. readRescoreSignatures finds the signatures in
 * those bytes at the layout's cursors. openingTempoMark reads the score model directly.
 */
#include "scoregen/staff_conversion.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <optional>

#include "playback/performance_start.h"
#include "playback/performance_walk.h"
#include "score/page_store.h"
#include "score/performance_terms.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoregen/create_score.h"
#include "scoregen/score_durations.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A note value entry of a track: the note, which list (its own values or
// the events before it) and the index in that list.
struct EntryPlace {
    std::uint32_t note = 0;
    bool ownValue = false;
    std::uint32_t index = 0;
};

std::int32_t valueTicks(int code, int dots) {
    const std::int32_t base = 8 << std::clamp(code, 0, 8);
    std::int32_t total = base;
    for (int d = 1; d <= dots; ++d) total += base >> d;
    return total;
}

// A tuplet unit that is no plain value rounds up: 128 ticks give code 4, and 96 ticks give code 4
// as well.
int smallestCodeFor(std::int32_t unitTicks) {
    int c = 0;
    while (c < 8 && (8 << c) < unitTicks) ++c;
    return c;
}

// One staff's conversion.
struct StaffWalk {
    TrackRecord* track = nullptr;  // the staff's temporary track
    // Indexed by the voice number in the stream: a mask of 0101 gives 0, -1, 1, -1. Voices marked
    // -1 make no entries but still move their positions, because the others are aligned against
    // them.
    std::array<int, 4> slotOf{};  // chosen voices renumbered from 0; -1 not chosen
    std::array<std::int32_t, 4> position{};
    // The highest position reached in the bar by chords and by rests that are not bar rests; a
    // column starts here when none of its voices is timed.
    std::int32_t furthest = 0;
    std::array<bool, 4> seen{};
    bool afterBarline = false;
    bool content = false;
    int beats = 4;
    int beatCode = 5;
    std::array<VoiceTupletState, 4> tuplets{};
    Bytes pending;
    // Where later text records of the last entry made, and of the last
    // note's entry, are appended (held as places: adding a note may move the
    // track's notes).
    std::optional<EntryPlace> lastEntry;
    std::optional<EntryPlace> lastNoteEntry;

    std::int32_t barLength() const { return beats * 8 * (1 << beatCode); }
};

// The entry at a place of the track.
NoteValueEntry& entryAt(TrackRecord& track, const EntryPlace& place) {
    NoteRecord& note = track.notes[place.note];
    return place.ownValue ? note.noteValues[place.index] : note.extraNoteValues[place.index];
}

// The entry owns its bytes as one malloc block. If realloc fails it keeps the old bytes and the
// new ones are lost.
void appendBytes(NoteValueEntry& e, const std::uint8_t* bytes, std::size_t n) {
    if (n == 0) return;
    auto* grown = static_cast<std::uint8_t*>(std::realloc(e.symbolBytes, e.symbolByteCount + n));
    if (grown == nullptr) return;
    std::memcpy(grown + e.symbolByteCount, bytes, n);
    e.symbolBytes = grown;
    e.symbolByteCount += static_cast<std::uint32_t>(n);
}

// Runs before the entry's own record is appended, so that a reader meets clefs, keys and slurs
// ahead of their note or rest.
void takePending(NoteValueEntry& e, StaffWalk& w) {
    appendBytes(e, w.pending.data(), w.pending.size());
    w.pending.clear();
}

// Expects a state whose remaining ticks already exclude this entry. For a triplet of eighths,
// remaining reads 256, 128 and 0 after the three members, which gives positions 0, 1 and 2. An
// endPosition of 0 means that no group is open.
void setTuplet(NoteValueEntry& e, VoiceTupletState& t) {
    e.tupletNormal = static_cast<std::uint8_t>(std::clamp(t.ratioNumerator, 0, 255));
    e.tupletActual = static_cast<std::uint8_t>(std::clamp(t.ratioDenominator, 0, 255));
    e.tupletUnitCode = t.unitCode;
    if (t.endPosition != 0 && t.remaining <= 0) {
        e.tupletPosition = 2;
        t = VoiceTupletState{};
    } else if (t.firstNote) {
        e.tupletPosition = 0;
        t.firstNote = false;
    } else {
        e.tupletPosition = 1;
    }
}

// Adds a rest (or bar rest) entry to the voice slot's next note.
void addNoteValueEntry(StaffWalk& w, int slot, int code, int dots, int barRests, VoiceTupletState& tuplet,
                       const std::uint8_t* extra, bool contentFlag) {
    TrackRecord& tr = *w.track;
    const std::uint32_t n = noteRecordForVoice(tr, slot, true);
    if (n >= tr.noteCount) return;
    NoteRecord& note = tr.notes[n];
    note.chordId = -1.0f;
    note.noteValueCount = 0;
    if (note.extraNoteValueCount < 0) note.extraNoteValueCount = 0;
    if (note.extraNoteValueCount >= kMaxExtraNoteValues) return;
    NoteValueEntry& e = note.extraNoteValues[note.extraNoteValueCount];
    // Assigning a blank entry would lose the old pointer, so its bytes are freed first.
    std::free(e.symbolBytes);
    e = NoteValueEntry{};
    takePending(e, w);
    if (extra != nullptr) appendBytes(e, extra, 2);
    e.valueCode = static_cast<std::uint8_t>(code);
    e.dots = static_cast<std::uint8_t>(dots);
    e.beamOrBars = static_cast<std::uint32_t>(barRests);
    setTuplet(e, tuplet);
    e.displayFlag = contentFlag ? 1 : 0;
    w.lastEntry = EntryPlace{n, false, static_cast<std::uint32_t>(note.extraNoteValueCount)};
    ++note.extraNoteValueCount;
}

void fillVoicesToPosition(StaffWalk& w, const std::array<bool, 4>& present, std::int32_t target) {
    bool allBehind = true;
    for (int v = 0; v < 4; ++v)
        if (w.slotOf[static_cast<std::size_t>(v)] >= 0 &&
            (!present[static_cast<std::size_t>(v)] || w.position[static_cast<std::size_t>(v)] >= target))
            allBehind = false;
    for (int v = 0; v < 4; ++v) {
        const std::size_t i = static_cast<std::size_t>(v);
        if (!present[i]) continue;
        const int slot = w.slotOf[i];
        // The filler of slot 0 gets flag 0 when all chosen voices are short of the target; other
        // fillers get 1.
        const bool content = !(slot == 0 && allBehind);
        VoiceTupletState none;
        // A voice silent for the whole bar gets one bar rest (code 7, count 1) whatever the metre,
        // where the loop below would write a dotted half in 3/4.
        if (w.position[i] == 0 && target == w.barLength()) {
            if (slot >= 0) addNoteValueEntry(w, slot, 7, 0, 1, none, nullptr, content);
            w.position[i] = w.barLength();
        }
        // From 256 to 1024 in 4/4 this writes a quarter rest and then a half rest. A step is at
        // least 8 ticks, so the loop ends, up to 7 ticks past target when the gap is not a
        // multiple of 8.
        while (w.position[i] < target) {
            NoteValueEntry e{};
            const std::uint32_t ticks = noteValueForSpan(e, static_cast<std::uint32_t>(w.position[i]),
                                                         static_cast<std::uint32_t>(target - w.position[i]), w.beats,
                                                         w.beatCode);
            if (slot >= 0) addNoteValueEntry(w, slot, e.valueCode, e.dots, 0, none, nullptr, content);
            w.position[i] += static_cast<std::int32_t>(ticks);
        }
    }
}

// Bit 3 of byte 0 marks a rest counted in bars. An undotted whole rest counts as a bar rest only
// where the bar has 1024 ticks.
bool isBarRestRecord(const std::uint8_t* r, const StaffWalk& w) {
    return (r[0] & 0x08) != 0 || (((r[0] >> 4) & 7) == 7 && (r[1] & 3) == 0 && w.barLength() == 1024);
}

void alignColumnVoices(StaffWalk& w, std::span<const std::uint8_t> stream, std::size_t offset, int voice,
                       int version) {
    // Runs at the first record of a column, before its voice is advanced. It scans ahead for the
    // records that share the column, takes the time from the voices already timed, and fills the
    // column's other voices up to it, so that notes written together also start together.
    std::array<bool, 4> present{};
    present[static_cast<std::size_t>(voice)] = true;
    std::size_t at = offset + static_cast<std::size_t>(std::max(recordLengthAt(stream, offset, version), 1));
    while (at < stream.size()) {
        const int len = recordLengthAt(stream, at, version);
        if (len <= 0 || at + static_cast<std::size_t>(len) > stream.size()) break;
        const std::uint8_t* r = stream.data() + at;
        const SymbolKind kind = recordKind(r);
        if (kind == SymbolKind::Barline) break;
        if (kind == SymbolKind::Chord) {
            // Bit 0 of byte 1 in a chord, and bit 7 of byte 0 in a rest, join a record to the
            // column before it; the first record without it starts the next column.
            if (!(r[1] & 1)) break;
            present[static_cast<std::size_t>((r[4] >> 3) & 3)] = true;
        } else if (kind == SymbolKind::Rest) {
            if (!(r[0] & 0x80)) break;
            if (!isBarRestRecord(r, w)) present[static_cast<std::size_t>(r[1] >> 6)] = true;
        }
        at += static_cast<std::size_t>(len);
    }
    // If one voice has played two quarters and a second enters beside it in the third column, only
    // the first is timed: target is 512 and the second voice gets a half rest. If no voice of the
    // column is timed, furthest stands in.
    std::int32_t target = -1;
    for (int v = 0; v < 4; ++v)
        if (present[static_cast<std::size_t>(v)] && w.seen[static_cast<std::size_t>(v)])
            target = std::max(target, w.position[static_cast<std::size_t>(v)]);
    if (target < 0) target = w.furthest;
    fillVoicesToPosition(w, present, target);
    for (int v = 0; v < 4; ++v) {
        const std::size_t i = static_cast<std::size_t>(v);
        // A voice outside the column stays timed only while its note reaches past target.
        // Otherwise its position is out of date, and its next entry must be placed by furthest or
        // by another voice.
        w.seen[i] = present[i] || (w.seen[i] && w.position[i] > target);
    }
}

// Moves a voice on by a written length under its tuplet.
void advanceVoice(StaffWalk& w, int voice, std::int32_t length, bool raiseFurthest) {
    const std::size_t i = static_cast<std::size_t>(voice);
    VoiceTupletState& t = w.tuplets[i];
    // remaining counts written ticks, position counts scaled ones: a triplet eighth takes 128 off
    // remaining but moves position by 128 x 2 / 3 = 85.
    t.remaining -= length;
    const std::int64_t scaled = static_cast<std::int64_t>(length) * t.ratioNumerator / std::max(t.ratioDenominator, 1);
    w.position[i] += static_cast<std::int32_t>(scaled);
    // Three steps of 85 would stop at 255; taking the group's stored end puts the voice on 256
    // exactly, so rounding does not build up over the bar.
    if (t.endPosition != 0 && t.remaining <= 0) w.position[i] = t.endPosition;
    if (raiseFurthest) w.furthest = std::max(w.furthest, w.position[i]);
}

// The vector is not grown: a bar beyond its end goes unrecorded, and barCodeAt reads it as 0, like
// one not set yet.
void setBarCode(std::vector<std::int32_t>& codes, int bar, std::int32_t code) {
    if (bar >= 0 && static_cast<std::size_t>(bar) < codes.size()) codes[static_cast<std::size_t>(bar)] = code;
}
std::int32_t barCodeAt(const std::vector<std::int32_t>& codes, int bar) {
    return bar >= 0 && static_cast<std::size_t>(bar) < codes.size() ? codes[static_cast<std::size_t>(bar)] : 0;
}

}  // namespace

// Returns the newest note of the slot while it has no value of its own; otherwise a blank note is
// added at the end. If the track cannot grow, the note count is returned, so callers must compare
// the result with it.
std::uint32_t noteRecordForVoice(TrackRecord& tr, int slot, bool limitSecondList) {
    if (tr.noteCount > 0) {
        std::uint32_t i = tr.noteCount - 1;
        while (i > 0 && tr.notes[i].voice != slot) --i;
        NoteRecord& n = tr.notes[i];
        // The search also stops at note 0 without a match, so the voice is tested again. A chord
        // may take a note whose rests list is full; a further rest may not.
        if (n.voice == slot && n.noteValueCount == 0 &&
            (!limitSecondList || n.extraNoteValueCount < kMaxExtraNoteValues))
            return i;
    }
    if (!CXAddNote(tr)) return tr.noteCount;
    NoteRecord& n = tr.notes[tr.noteCount - 1];
    std::memset(static_cast<void*>(&n), 0, sizeof n);
    n.chordId = -1.0f;
    n.staff = 0;
    n.voice = static_cast<std::uint8_t>(slot);
    return tr.noteCount - 1;
}

void convertStavesToTracks(TrackDocumentState& tracks, const std::vector<RescoreEntry>& entries,
                           std::vector<std::int32_t>& barCodes, FirstPageInfo& first) {
    // barCodes is indexed by bar and shared by all entries, so the staves together decide each
    // barline; the bar number starts from 0 again for each staff.
    ScoreModel& model = scoreModel();
    const int version = model.scoreFileVersion;
    // The first page: its texts, and its margins as page 1 shows them, the
    // staff names included (whichever page was on screen).
    int left = 1 << 30, top = 1 << 30, right = 0, bottom = 0;
    const auto& measureFirstPage = createScoreServices().measureFirstPageStaves;
    bool measured = model.pageCount > 0 && measureFirstPage && measureFirstPage(left, top, right, bottom);
    // Without a measurement from the service, the extremes of page 1's staff rows serve instead.
    // If there are no rows either, the margins in first are left as they came.
    if (!measured && model.pageCount > 0) {
        model.currentPage = 1;
        loadPageStaffLayout();
        for (const StaffRowLayout& r : pageStore().currentLayout.rows) {
            left = std::min(left, r.leftX());
            right = std::max(right, r.rightX());
            top = std::min(top, r.firstLineY());
            bottom = std::max(bottom, r.lastLineY());
            measured = true;
        }
    }
    model.currentPage = model.pageCount > 0 ? 1 : 0;
    if (model.pageCount > 0) {
        const int end = pageEndOffset(model, 1, 0);
        const auto s0 = model.stream(0);
        first.staffZeroStream.assign(s0.begin(), s0.begin() + std::clamp<int>(end, 0, static_cast<int>(s0.size())));
    }
    first.pageWidth = model.gPageWidth;
    first.pageHeight = model.gPageHeight;
    // A distance of 300 dots becomes 127. The result is in the unit of the page size, from which
    // the right and bottom edges are subtracted.
    const double c = 254.0 / 300.0 * 0.5;
    if (measured) {
        first.marginLeft = static_cast<int>(left * c);
        first.marginTop = static_cast<int>(top * c);
        first.marginRight = static_cast<int>(first.pageWidth - right * c);
        first.marginBottom = static_cast<int>(first.pageHeight - bottom * c);
    }

    StaffWalk w;
    std::array<int, kStaffSlots> lastClef, lastClefShift, lastKey, lastKeySharp;
    // 999 matches no clef or key, so the first one met on a staff counts as a change and travels.
    lastClef.fill(999);
    lastClefShift.fill(999);
    lastKey.fill(999);
    lastKeySharp.fill(999);
    for (const RescoreEntry& entry : entries) {
        if (entry.voiceMask == 0) continue;
        if (tracks.trackCount >= kMaxTracks) break;
        TrackRecord& added = tracks.trackTable[tracks.trackCount++];
        std::memset(static_cast<void*>(&added), 0, sizeof added);
        added.waveFormat = WaveFormat{};
        added.staffCount = 1;
        added.tempFileNumber = kNoTempFiles;
        std::copy(std::begin(tracks.defaultInstrumentName), std::end(tracks.defaultInstrumentName),
                  added.instrumentName);
        added.instrumentName[kInstrumentNameLength - 1] = u'\0';
        w.track = &added;
        int chosen = 0;
        for (int v = 0; v < 4; ++v) w.slotOf[static_cast<std::size_t>(v)] = (entry.voiceMask >> v) & 1 ? chosen++ : -1;
        w.position = {};
        w.furthest = 0;
        w.seen = {};
        w.tuplets = {};
        w.content = false;
        // Records still waiting from the previous staff are dropped, and the two places are
        // cleared because they refer to its track.
        w.pending.clear();
        w.lastEntry = w.lastNoteEntry = std::nullopt;
        // Each staff starts at 4/4 and a bar of 1024 ticks, and its first
        // time signature always travels with its music, so that every staff
        // of the new score shows it.
        w.beats = 4;
        w.beatCode = 5;
        bool firstTime = true;
        const int staff = std::clamp(entry.staff, 1, kStaffSlots - 1);
        const std::span<const std::uint8_t> stream = model.stream(staff);
        int bar = 0;
        bool lastWasBarline = false;
        for (std::size_t offset = 0; offset < stream.size();) {
            const int len = recordLengthAt(stream, offset, version);
            // An invalid or cut-off record ends the staff; what has been converted up to there
            // stays.
            if (len <= 0 || offset + static_cast<std::size_t>(len) > stream.size()) break;
            const std::uint8_t* r = stream.data() + offset;
            const SymbolKind kind = recordKind(r);
            bool barlineNow = false;
            const auto appendPending = [&] { w.pending.insert(w.pending.end(), r, r + len); };
            switch (kind) {
                case SymbolKind::Clef:
                    if (clefType(r) != lastClef[staff] || clefOctave(r) != lastClefShift[staff]) {
                        lastClef[staff] = clefType(r);
                        lastClefShift[staff] = clefOctave(r);
                        appendPending();
                    }
                    break;
                case SymbolKind::KeySignature:
                    if (!(r[0] & 0x80) && (keyAccidentalCount(r[0]) != lastKey[staff] ||
                                           static_cast<int>(keyIsSharps(r[0])) != lastKeySharp[staff])) {
                        lastKey[staff] = keyAccidentalCount(r[0]);
                        lastKeySharp[staff] = keyIsSharps(r[0]);
                        appendPending();
                    }
                    break;
                case SymbolKind::TimeSignature:
                    if (len >= 2 && !(r[1] & 0x80)) {
                        const int beats = std::max(r[0] >> 3, 1);
                        const int code = r[1] & 7;
                        if (firstTime || beats != w.beats || code != w.beatCode) appendPending();
                        firstTime = false;
                        w.beats = beats;
                        w.beatCode = code;
                    }
                    break;
                case SymbolKind::Group: {
                    const int subtype = (r[0] >> 3) & 15;
                    if (subtype == 0 && len >= 5) {
                        const int voice = r[2] >> 6;
                        const int count = r[3] & 0x7F;
                        // Spans and units are stored in steps of 8 ticks, the unit less one. For
                        // three eighths in the time of two, unit is (15 + 1) x 8 = 128 and normal
                        // is 32 x 8 = 256.
                        const std::int32_t unit = (r[4] + 1) * 8;
                        const std::int32_t normal = (r[1] + 256 * (r[2] & 0x3F)) * 8;
                        // A count or span of 0 is no tuplet.
                        if (count > 0 && normal > 0) {
                            const std::int32_t actual = unit * count;
                            VoiceTupletState& t = w.tuplets[static_cast<std::size_t>(voice)];
                            // For that triplet actual is 384 written ticks, num is 256 x 3 / 384 =
                            // 2, and the ratio becomes 2 to 3.
                            const std::int32_t num = static_cast<std::int32_t>(
                                static_cast<std::int64_t>(normal) * count / std::max(actual, 1));
                            const std::int32_t g = std::gcd(std::max(num, 1), count);
                            t.ratioNumerator = std::max(num, 1) / g;
                            t.ratioDenominator = count / g;
                            t.remaining = actual;
                            t.unitCode = static_cast<std::uint8_t>(smallestCodeFor(unit));
                            t.endPosition = normal + w.position[static_cast<std::size_t>(voice)];
                            t.firstNote = true;
                        }
                    } else if (subtype == 1 || subtype == 2) {
                        // Slur and tie records stand before their note, and findLineMark and
                        // findTupletMark look for them in its bytes.
                        appendPending();
                    }
                    break;
                }
                case SymbolKind::Text: {
                    if (r[0] > 191) break;
                    const int subtype = r[0] >> 3;
                    // Chord symbols (14) follow the note or rest they belong to.
                    if (subtype == 0 || subtype == 1 || subtype == 4 || subtype == 12 || subtype == 14 ||
                        subtype == 22) {
                        if (w.lastEntry) appendBytes(entryAt(*w.track, *w.lastEntry), r, static_cast<std::size_t>(len));
                    } else if (subtype == 9 || subtype == 10 || subtype == 21 || subtype == 23) {
                        // These go to the last chord even when a rest has come since.
                        if (w.lastNoteEntry)
                            appendBytes(entryAt(*w.track, *w.lastNoteEntry), r, static_cast<std::size_t>(len));
                    } else if (subtype == 18 || subtype == 19) {
                        appendPending();
                    }
                    break;
                }
                case SymbolKind::Chord: {
                    const int code = (r[1] >> 2) & 15;
                    const int dots = r[1] >> 6;
                    const int voice = (r[4] >> 3) & 3;
                    // Head bytes follow the five header bytes, so no more than len - 5 heads are
                    // read whatever the count says.
                    const int heads = std::min(r[0] >> 3, len - 5);
                    if ((r[4] & 0x04) || code > 8) break;  // grace notes take no time
                    const std::int32_t length = valueTicks(code, dots);
                    if (!(r[1] & 1)) alignColumnVoices(w, stream, offset, voice, version);
                    // Kept from before advanceVoice changes it, so that each head works out its
                    // tuplet position from the same state.
                    VoiceTupletState tupletBefore = w.tuplets[static_cast<std::size_t>(voice)];
                    advanceVoice(w, voice, length, true);
                    w.content = true;
                    const int slot = w.slotOf[static_cast<std::size_t>(voice)];
                    if (slot >= 0 && heads > 0) {
                        TrackRecord& tr = *w.track;
                        std::uint32_t firstIndex = 0;
                        for (int h = 0; h < heads; ++h) {
                            // The first head takes the note that already holds the rests before
                            // this chord; further heads are new notes with -1 as rests count,
                            // which nextNoteInVoice skips. If the chord takes note 3 of a track
                            // with five notes, its second head becomes note 5 and both carry
                            // chordId 3.
                            std::uint32_t n = h == 0 ? noteRecordForVoice(tr, slot, false) : tr.noteCount;
                            if (h > 0) {
                                if (!CXAddNote(tr)) break;
                                n = tr.noteCount - 1;
                                std::memset(static_cast<void*>(&tr.notes[n]), 0, sizeof(NoteRecord));
                                tr.notes[n].voice = static_cast<std::uint8_t>(slot);
                                tr.notes[n].extraNoteValueCount = -1;
                            }
                            if (n >= tr.noteCount) break;
                            NoteRecord& note = tr.notes[n];
                            if (h == 0) firstIndex = n;
                            note.chordId = heads > 1 ? static_cast<float>(firstIndex) : -1.0f;
                            note.noteValueCount = 1;
                            note.chordEntryCount = 1;
                            NoteValueEntry& e = note.noteValues[0];
                            std::free(e.symbolBytes);
                            e = NoteValueEntry{};
                            if (h == 0) takePending(e, w);
                            // Each head gets a record of its own: 12 has 1 in the head-count bits
                            // (12 >> 3), the four other header bytes are copied, and the head's
                            // byte lands in byte 5, where readNoteHead reads it.
                            const std::uint8_t record[6] = {12, r[1], r[2], r[3], r[4], r[5 + h]};
                            appendBytes(e, record, 6);
                            e.valueCode = static_cast<std::uint8_t>(code);
                            e.dots = static_cast<std::uint8_t>(dots);
                            // A copy per head: setTuplet clears the first flag or the whole state,
                            // which would give the chord's next head another tuplet position.
                            VoiceTupletState t = tupletBefore;
                            t.remaining -= length;
                            setTuplet(e, t);
                            if (h == 0) w.lastNoteEntry = w.lastEntry = EntryPlace{n, true, 0};
                        }
                        if (heads > 1) tr.notes[firstIndex].chordId = static_cast<float>(firstIndex);
                    }
                    VoiceTupletState& t = w.tuplets[static_cast<std::size_t>(voice)];
                    // The heads worked on copies and an unchosen voice had none, so the voice's
                    // own state is closed or moved past its first note here.
                    if (t.endPosition != 0 && t.remaining <= 0) t = VoiceTupletState{};
                    else if (t.firstNote) t.firstNote = false;
                    break;
                }
                case SymbolKind::Rest: {
                    const int voice = r[1] >> 6;
                    const bool barRest = isBarRestRecord(r, w);
                    int bars = 0;
                    std::int32_t length;
                    int code = 7, dots = 0;
                    if (r[0] & 0x08) {
                        // Ten bits hold the bar count: the low six bits of byte 1 above the high
                        // four of byte 0. With 1 and 2 there the rest lasts 16 + 2 = 18 bars.
                        bars = std::max(((r[1] << 4) & 0x3FF) | (r[0] >> 4), 1);
                        length = w.barLength();
                        for (int k = 1; k < bars; ++k) setBarCode(barCodes, bar + k, kPlainBarCode);
                    } else {
                        code = (r[0] >> 4) & 7;
                        dots = r[1] & 3;
                        length = barRest ? w.barLength() : valueTicks(code, dots);
                        if (barRest) bars = 1;
                    }
                    if (!(r[0] & 0x80) && !barRest) alignColumnVoices(w, stream, offset, voice, version);
                    VoiceTupletState& t = w.tuplets[static_cast<std::size_t>(voice)];
                    const VoiceTupletState tupletBefore = t;
                    // A bar rest moves its voice to the bar's end but leaves furthest alone;
                    // otherwise a column whose voices are not timed would be placed at the end of
                    // the bar.
                    advanceVoice(w, voice, length, !barRest);
                    w.content = true;
                    const int slot = w.slotOf[static_cast<std::size_t>(voice)];
                    VoiceTupletState forEntry = tupletBefore;
                    forEntry.remaining -= length;
                    if (slot >= 0) addNoteValueEntry(w, slot, code, dots, bars, forEntry, r, true);
                    if (t.endPosition != 0 && t.remaining <= 0) t = VoiceTupletState{};
                    else if (t.firstNote) t.firstNote = false;
                    break;
                }
                case SymbolKind::Barline: {
                    if (isSystemBreakByte(r[0])) {
                        // A row in which this staff has no barline: the bars
                        // of the same row of another staff, rested through.
                        int other = 0, otherOffset = 0;
                        // A barline right before the break means the row is already counted.
                        // Otherwise the other staff's barlines up to its next break are counted
                        // into h.
                        if (!lastWasBarline && findSameBarInOtherStaff(model, staff, static_cast<int>(offset), other,
                                                                       otherOffset)) {
                            const std::span<const std::uint8_t> os = model.stream(other);
                            int h = 0;
                            for (std::size_t o = static_cast<std::size_t>(std::max(otherOffset, 0)); o < os.size();) {
                                const int olen = recordLengthAt(os, o, version);
                                if (olen <= 0 || o + static_cast<std::size_t>(olen) > os.size()) break;
                                const std::uint8_t b = os[o];
                                if (isSystemBreakByte(b)) break;
                                if (isBarlineByte(b) && (b >> 3) <= 9) {
                                    const std::int32_t code = barCodeAt(barCodes, bar + h);
                                    // A code already set to something other than plain stays, so a
                                    // repeat found on one staff survives a plain barline on the
                                    // next.
                                    if (code == 0 || code == kPlainBarCode) setBarCode(barCodes, bar + h, kPlainBarCode + (b >> 3));
                                    ++h;
                                }
                                o += static_cast<std::size_t>(olen);
                            }
                            if (h > 0) {
                                for (int v = 0; v < 4; ++v) {
                                    const int slot = w.slotOf[static_cast<std::size_t>(v)];
                                    VoiceTupletState none;
                                    // One entry per chosen voice covers the row: four bars give a
                                    // single rest with count 4.
                                    if (slot >= 0) addNoteValueEntry(w, slot, 7, 0, h, none, nullptr, true);
                                }
                                bar += h;
                            }
                        }
                        // Carries the flag over the break, so that a start repeat opening the next
                        // row still joins the barline that ended this one.
                        barlineNow = lastWasBarline;
                        break;
                    }
                    if (!isBarlineByte(r[0])) break;
                    const int style = r[0] >> 3;
                    // Style 2 right after a barline belongs to the same bar boundary, so the bar
                    // just counted is taken back and counted again below. Its code is cleared
                    // first, which lets the new style be set unless the two combine.
                    if (style == 2 && lastWasBarline && bar > 0) {
                        const std::int32_t previous = barCodeAt(barCodes, bar - 1);
                        setBarCode(barCodes, bar - 1, 0);
                        --bar;
                        if (previous == 51 || previous == 52) {
                            // An end repeat followed by a start repeat.
                            setBarCode(barCodes, bar, kPlainBarCode + 4);
                        }
                    }
                    const std::int32_t code = barCodeAt(barCodes, bar);
                    // These styles neither end nor count a bar: positions and the bar number stay
                    // as they are.
                    if (style >= 16 && style <= 18) {
                        barlineNow = true;
                        break;
                    }
                    if ((code == 0 || code == kPlainBarCode) && style <= 9) setBarCode(barCodes, bar, kPlainBarCode + style);
                    // Must come before the positions are cleared. A chosen voice that stopped
                    // after one beat gets rests for the remainder, and one that never entered gets
                    // a bar rest.
                    if (w.content) {
                        std::array<bool, 4> all{true, true, true, true};
                        fillVoicesToPosition(w, all, w.barLength());
                    }
                    w.position = {};
                    w.furthest = 0;
                    w.seen = {};
                    w.content = false;
                    if (style <= 9) {
                        w.afterBarline = true;
                        ++bar;
                    }
                    barlineNow = true;
                    break;
                }
                default: break;
            }
            // Clefs, keys and texts between two barlines do not break the pair, but a chord or
            // rest does; a barline record counts by barlineNow alone.
            lastWasBarline = barlineNow || (lastWasBarline && kind != SymbolKind::Chord && kind != SymbolKind::Rest &&
                                            kind != SymbolKind::Barline);
            offset += static_cast<std::size_t>(len);
        }
    }
}

void readRescoreSignatures(const LayoutInputs& in, LayoutState& state) {
    const TrackDocumentState& document = in.tracks;
    const ScoreModel& model = in.model;
    const ScoreConversionState& conv = in.conversion;
    const int version = model.scoreFileVersion;
    // Looks at the entry under each layout voice's cursors and takes the signatures from its
    // symbol bytes; the cursors are not moved.
    forEachLayoutVoice(document, conv, [&](std::uint32_t t, int s, int, int slot) {
        const TrackRecord& tr = document.trackTable[t];
        const std::size_t i = static_cast<std::size_t>(slot);
        const std::uint32_t n = state.noteCursor[i];
        if (n >= tr.noteCount) return;
        const NoteRecord& note = tr.notes[n];
        const NoteValueEntry* e = nullptr;
        // The rests list is tried first because its events come before the note's own value.
        if (state.secondListIndex[i] < static_cast<std::uint32_t>(std::max(note.extraNoteValueCount, 0)))
            e = &note.extraNoteValues[state.secondListIndex[i]];
        else if (state.firstListIndex[i] < static_cast<std::uint32_t>(std::max(note.noteValueCount, 0)))
            e = &note.noteValues[state.firstListIndex[i]];
        if (e == nullptr || e->symbolBytes == nullptr) return;
        const std::size_t staff = static_cast<std::size_t>(std::clamp(conv.firstStaff[t] + s, 0, kLayoutStaffSlots - 1));
        for (RecordWalker w({e->symbolBytes, e->symbolByteCount}, version); !w.atEnd(); w.next()) {
            const std::uint8_t* r = w.record();
            const SymbolKind kind = recordKind(r);
            if (kind == SymbolKind::Clef && w.length() >= 2) {
                state.clefs[staff].clef = clefType(r) + 1;
                state.clefs[staff].shift = r[1] & 7;
            } else if (kind == SymbolKind::KeySignature && !(r[0] & 0x80)) {
                state.keys[staff] = keySignedCount(r[0]);
            } else if (kind == SymbolKind::TimeSignature && w.length() >= 2 && !timeIsMarker(r) && !timeHidden(r)) {
                // The metre the score opens with; a hidden one (a pickup's)
                // is placed as the first column's cue.
                state.numerator = r[0] >> 3;
                // The denominator is 2 to the power 7 - code: code 5 gives 4, and code 4 gives 8.
                state.denominator = 1 << (7 - (r[1] & 7));
                state.commonTimeSymbols = (r[1] & 0x20) != 0;
            }
        }
    });
}

// Collects the tempo texts that stand before the first barline of each staff, resolves the whole
// list together and returns its last value; without marks there is no result.
std::optional<int> openingTempoMark(const ScoreModel& model) {
    const int version = model.scoreFileVersion;
    std::vector<TempoMark> marks;
    for (int s = 1; s < std::min(model.staffCount, kStaffSlots); ++s) {
        const std::span<const std::uint8_t> stream = model.stream(s);
        for (RecordWalker w(stream, version); !w.atEnd(); w.next()) {
            const std::uint8_t* r = w.record();
            if (recordKind(r) == SymbolKind::Barline && isBarlineByte(r[0])) break;
            if (recordKind(r) != SymbolKind::Text || textSubtype(r) != 23) continue;
            TempoMark mark;
            const std::u16string text = readTextRecordExpanded(r, stream.size() - w.offset(), version);
            if (tempoMarkOfText(text, mark.value, mark.relative)) addTempoMark(marks, mark);
        }
    }
    if (marks.empty()) return std::nullopt;
    return resolveTempoMarks(marks).back();
}

}  // namespace cx
