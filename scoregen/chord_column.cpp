/*
 * Places one event of a voice as a column of note heads and computes the room it takes.
 * placeVoiceColumn gathers the chord with chordMembers, spells its pitches or, in a Rescore, reads
 * the stored head fields, and then adds heads, slurs, ties, hairpins, chord records and texts to
 * the context. Attachments refer to these objects by list index, so an index is taken just before
 * its object is appended. The voice state carries position, ticks and an open slur from one event
 * to the next, so the events of a voice must come in order.
 */
#include "scoregen/chord_column.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <vector>

#include "score/chord_symbol.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "score/pitch_spelling.h"
#include "scoregen/score_durations.h"
#include "scoregen/staff_emitter.h"
#include "scoregen/track_notes.h"
#include "trackdoc/track_store.h"

namespace cx {

namespace {

// 300 dots to the inch of 25.4 mm, about 11.81 dots to the millimetre.
constexpr double kDotsPerMm = 300.0 / 25.4;

// The attachment of a tie or slur from a chord to the next one, and the
// curvature and side bytes of a tie record (bit 7 of the side: below).
constexpr std::int16_t kAttachmentTieToNext = 164;
constexpr std::uint8_t kTieCurvature = 0x40;
constexpr std::uint8_t kTieAbove = 0x0A;
constexpr std::uint8_t kTieBelow = 0x8A;

// Truncates towards zero: 2 mm is 23.62 dots and gives 23.
int mmToDots(double mm) { return static_cast<int>(std::trunc(mm * kDotsPerMm)); }

// The dots of a record's offset or length in millimetres, chosen so that the
// stream emission, which truncates dots to millimetres, writes the same
// millimetres again: a Rescore keeps the symbols where they stood.
int recordMmToDots(int mm) {
    // Rounding alone can fall short: 3 mm is 35.43 dots and rounds to 35, which truncates to 2 mm,
    // so the first loop goes up to 36.
    int dots = static_cast<int>(std::lround(mm * kDotsPerMm));
    while (dotsToMillimetres(dots) < mm) ++dots;
    while (dotsToMillimetres(dots) > mm) --dots;
    return dots;
}

// The line spacing of the staff in dots; a staff of one line keeps its
// spacing in measuredSpacing.
double staffSpacing(const StaffGeometry& g) {
    // Five lines have four spaces between them, so a height of 48 dots gives a spacing of 12.
    if (g.lineCount > 1) return static_cast<double>((g.yBottomLeft - g.yTopLeft) / (g.lineCount - 1));
    return g.measuredSpacing;
}

// A chord member may have fewer values than the event's lead; its first value then stands in for
// the missing one.
const NoteValueEntry& memberEntry(const NoteRecord& n, std::uint32_t firstListIndex) {
    const std::uint32_t count = n.noteValueCount > 0 ? static_cast<std::uint32_t>(n.noteValueCount) : 0;
    return n.noteValues[firstListIndex < count && firstListIndex < kMaxNoteValues ? firstListIndex : 0];
}

// The attachment copies the head's box, so the head must have its edges set before this is called.
// Returns false, with nothing changed, when the head is full.
bool addAttachment(PlacedNote& p, std::int16_t code, std::int32_t index) {
    if (p.attachmentCount >= kMaxAttachments) return false;
    Attachment& a = p.attachments[static_cast<std::size_t>(p.attachmentCount++)];
    a = Attachment{p.leftX, p.rightX, p.topY, p.bottomY, code, index};
    return true;
}

// Picks the sign for the alteration needed; going from a double to a single alteration has its own
// codes, 133 and 134. headAccidental later turns the codes into 1 to 7.
std::int16_t accidentalCode(int needed, int inForce) {
    switch (needed) {
        case 0: return 128;
        case 1: return inForce == 2 ? 133 : 129;
        case -1: return inForce == -2 ? 134 : 130;
        case 2: return 131;
        default: return 132;
    }
}

// Ties a record's subtype to the text kind and the attachment code of the placed text; the kinds
// in the table are cases of writeMemberTexts, which turns them into records again.
struct TextSubtypeUse {
    int subtype;
    std::int16_t kind;
    std::int16_t code;
};
constexpr TextSubtypeUse kRescoreTexts[] = {
    {0, 9, 24}, {1, 13, 19}, {4, 23, 28}, {9, 19, 25}, {10, 20, 26},
    {12, 21, 27}, {21, 6, 20}, {22, 7, 21}, {23, 8, 22},
};

// The text records of a Rescore event become texts of the head.
void placeEventTexts(PlacementContext& ctx, PlacedNote& head, const NoteValueEntry& entry, const StaffGeometry& staff) {
    // An event without stored symbol records has no texts to place.
    if (entry.symbolBytes == nullptr) return;
    const int version = scoreModel().scoreFileVersion;
    const int middleY = (staff.yTopLeft + staff.yBottomLeft) / 2;
    for (RecordWalker w({entry.symbolBytes, entry.symbolByteCount}, version); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        if (recordKind(r) != SymbolKind::Text) continue;
        const int subtype = textSubtype(r);
        const TextSubtypeUse* use = nullptr;
        for (const TextSubtypeUse& u : kRescoreTexts)
            if (u.subtype == subtype) use = &u;
        if (use == nullptr) continue;
        const int header = textHeaderOffset(version);
        const bool styled = subtype == 12;
        // Two offset bytes follow the header, and subtype 12 has a style byte before its
        // characters.
        const int textStart = header + 2 + (styled ? 1 : 0);
        if (w.length() < textStart) continue;
        std::u16string text;
        const int textBytes = w.length() - textStart;
        if (version < 3) {
            // Before version 3 a character is one byte; from then on it is two, low byte first,
            // and an odd last byte is ignored.
            for (int i = 0; i < textBytes; ++i) text.push_back(static_cast<char16_t>(r[textStart + i]));
        } else {
            for (int i = 0; i + 1 < textBytes; i += 2)
                text.push_back(static_cast<char16_t>(r[textStart + i] | (r[textStart + i + 1] << 8)));
        }
        while (!text.empty() && text.back() == 0) text.pop_back();
        const int dx = signMagnitude8(r[header]);
        const int dy = signMagnitude8(r[header + 1]);
        const int left = head.leftX + recordMmToDots(dx);
        // The width is an estimate of one millimetre for each character.
        const int right = left + mmToDots(static_cast<double>(text.size()));
        // A positive offset raises the text, because y grows down the page.
        const int reference = middleY - recordMmToDots(dy);
        const int top = reference - mmToDots(2.0);
        const std::uint8_t style = styled ? r[header + 2] : 0;
        std::int32_t index;
        // Up to 15 characters fit a short text; longer ones, or those that find the short list
        // full, go to the blocks.
        if (text.size() <= 15 && ctx.texts.size() < kMaxPlacedTexts) {
            PlacedText t;
            std::copy(text.begin(), text.end(), t.text.begin());
            t.kind = use->kind;
            t.left = static_cast<std::int16_t>(left);
            t.right = static_cast<std::int16_t>(right);
            t.top = static_cast<std::int16_t>(top);
            t.bottom = t.referenceY = static_cast<std::int16_t>(reference);
            t.style = style;
            index = static_cast<std::int32_t>(ctx.texts.size());
            ctx.texts.push_back(t);
        } else if (ctx.blocks.size() < kMaxPlacedTextBlocks) {
            PlacedTextBlock t;
            // Cuts the text so that the last element of the array is left unwritten.
            const std::size_t n = std::min<std::size_t>(text.size(), t.text.size() - 1);
            std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n), t.text.begin());
            t.kind = use->kind;
            t.left = static_cast<std::int16_t>(left);
            t.right = static_cast<std::int16_t>(right);
            t.top = static_cast<std::int16_t>(top);
            t.bottom = t.referenceY = static_cast<std::int16_t>(reference);
            t.style = style;
            // The flag bit in the index tells a block from a short text wherever the attachment is
            // read.
            index = static_cast<std::int32_t>(ctx.blocks.size()) | kTextBlockFlag;
            ctx.blocks.push_back(t);
        } else {
            // Both lists are closed to this text, but a later, shorter one may still fit.
            continue;
        }
        if (!addAttachment(head, use->code, index)) {
            // The head is full: the text is not kept.
            if (index & kTextBlockFlag) ctx.blocks.pop_back();
            else ctx.texts.pop_back();
            return;
        }
    }
}

// The wedge records of a Rescore event become hairpins of the head.
void placeEventHairpins(PlacementContext& ctx, PlacedNote& head, const NoteValueEntry& entry,
                        const StaffGeometry& staff) {
    // Without stored symbol records there are no wedges.
    if (entry.symbolBytes == nullptr) return;
    const int version = scoreModel().scoreFileVersion;
    const int middleY = (staff.yTopLeft + staff.yBottomLeft) / 2;
    const int header = textHeaderOffset(version);
    for (RecordWalker w({entry.symbolBytes, entry.symbolByteCount}, version); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        if (recordKind(r) != SymbolKind::Text) continue;
        const int subtype = textSubtype(r);
        // The record needs seven data bytes after its header: x offset in two, y offset, length in
        // two, second y offset and opening.
        if ((subtype != 18 && subtype != 19) || w.length() < header + 7) continue;
        // Both limits are tested first, so the attachment and the hairpin below are added together
        // and no index points at a missing hairpin.
        if (ctx.hairpins.size() >= kMaxPlacedHairpins || head.attachmentCount >= kMaxAttachments) return;
        const std::uint8_t* d = r + header;
        PlacedHairpin p;
        p.startX = static_cast<std::int16_t>(
            head.leftX + recordMmToDots(signMagnitude16(static_cast<std::uint16_t>(d[0] | (d[1] << 8)))));
        // The length is an unsigned 16-bit number, unlike the offsets, which carry a sign bit.
        const int endX = p.startX + recordMmToDots(d[3] | (d[4] << 8));
        // A wedge does not run past the right end of the staff.
        p.endX = static_cast<std::int16_t>(std::min(endX, static_cast<int>(staff.xRight)));
        p.referenceY = middleY;
        // Here a positive offset goes down, the opposite of the texts; writeWedge measures it the
        // same way, as startY less referenceY.
        p.startY = static_cast<std::int16_t>(middleY + recordMmToDots(signMagnitude8(d[2])));
        p.endY = static_cast<std::int16_t>(middleY + recordMmToDots(signMagnitude8(d[5])));
        p.opening = static_cast<std::uint8_t>(std::clamp(recordMmToDots(d[6]), 0, 255));
        // handleAttachments writes a hairpin only when bit 0 of its flags is set.
        p.flags = 1;
        addAttachment(head, subtype == 18 ? 160 : 161, static_cast<std::int32_t>(ctx.hairpins.size()));
        ctx.hairpins.push_back(p);
    }
}

// Where a slur meets the chord whose heads are the context's notes from
// first on: over the middle of its heads, a fiftieth of an inch (6 dots)
// beyond its highest head for a slur above or its lowest for one below, or
// beyond the stem's end when the stem points to the slur's side; the same
// ends the editor gives a slur it attaches. The page drawing runs a slur
// from its box's left and top to its right and bottom, so these two points
// are the box.
struct SlurEnd {
    int x = 0;
    int y = 0;
};

SlurEnd slurEndAt(const PlacementContext& ctx, std::size_t first, bool above, double spacing) {
    constexpr int kLift = 6;
    const PlacedNote& lead = ctx.notes[first];
    int left = lead.leftX, right = lead.rightX, top = lead.topY, bottom = lead.bottomY;
    // Takes in the notes from first to the end of the list, so it must run before heads of another
    // chord are appended.
    for (std::size_t k = first + 1; k < ctx.notes.size(); ++k) {
        const PlacedNote& n = ctx.notes[k];
        left = std::min<int>(left, n.leftX);
        right = std::max<int>(right, n.rightX);
        top = std::min<int>(top, n.topY);
        bottom = std::max<int>(bottom, n.bottomY);
    }
    // A stem reaches three and a half line spacings from its head.
    const bool stemOnSide = lead.valueCode <= 6 && (above ? lead.stemDown == 0 : lead.stemDown != 0);
    // At a spacing of 12 the stem reaches 42 dots; on a stem-up chord whose top is 200, a slur
    // above ends at 200 - 42 - 6 = 152.
    const int stem = stemOnSide ? static_cast<int>(std::trunc(3.5 * spacing)) : 0;
    return {(left + right) / 2, above ? top - stem - kLift : bottom + stem + kLift};
}

// A tie from the head to the voice's next note: a group closed at once,
// which the page's rhythm repair turns into a tie record because the next
// note carries the same heads. curvature and side are the tie record's bytes
// 3 and 4 (bit 7 of the side: the curve lies below).
void placeTieToNext(PlacementContext& ctx, PlacedNote& head, int lineSpacing, std::uint8_t curvature,
                    std::uint8_t side) {
    // With either list full the tie is left out; testing both first keeps the attachment and the
    // slur together.
    if (ctx.slurs.size() >= kMaxPlacedSlurs || head.attachmentCount >= kMaxAttachments) return;
    const bool below = (side & 0x80) != 0;
    PlacedSlur s;
    // The group runs from the head's right edge for two line spacings: with the edge at 112 and
    // spacing 12, from 112 to 136.
    s.leftX = head.rightX;
    s.rightX = static_cast<std::int16_t>(head.rightX + 2 * lineSpacing);
    s.topY = static_cast<std::int16_t>(below ? head.bottomY : head.topY - lineSpacing);
    s.bottomY = static_cast<std::int16_t>(below ? head.bottomY + lineSpacing : head.topY);
    s.byte3 = curvature;
    s.byte4 = side;
    // The index is the list size before the push, which is the place the slur takes next.
    addAttachment(head, kAttachmentTieToNext, static_cast<std::int32_t>(ctx.slurs.size()));
    ctx.slurs.push_back(s);
}

}  // namespace

// Adds the event's chord records to the context's diagrams and returns their indices; the caller
// attaches them to a head.
std::vector<std::int32_t> placeEventChordRecords(PlacementContext& ctx, int ownerLeft, const StaffGeometry& staff,
                                                 const NoteValueEntry& entry) {
    std::vector<std::int32_t> placed;
    if (entry.symbolBytes == nullptr) return placed;
    const int version = scoreModel().scoreFileVersion;
    const int header = textHeaderOffset(version);
    const int middleY = (staff.yTopLeft + staff.yBottomLeft) / 2;
    for (RecordWalker w({entry.symbolBytes, entry.symbolByteCount}, version); !w.atEnd(); w.next()) {
        const std::uint8_t* r = w.record();
        // Seven bytes must follow the header: two offsets and the five kept bytes.
        if (!isChordRecord(r) || w.length() < header + 7) continue;
        if (ctx.diagrams.size() >= kMaxPlacedChordDiagrams) break;
        PlacedChordDiagram d;
        // A record that does not show its symbol gets an empty name, so a diagram can stand alone.
        const std::u16string name = chordShowsSymbol(r, version)
                                        ? buildChordName(chordRoot(r, version), chordType(r, version),
                                                         chordBass(r, version))
                                        : std::u16string();
        const std::size_t n = std::min(name.size(), d.name.size() - 1);
        std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(n), d.name.begin());
        FretDiagram fret;
        if (chordShowsDiagram(r, version) && decodeFretDiagram(r, version, fret)) {
            d.baseFret = static_cast<std::uint8_t>(fret.baseFret);
            for (std::size_t k = 0; k < d.strings.size(); ++k) d.strings[k] = static_cast<std::uint8_t>(fret.strings[k]);
        }
        d.left = static_cast<std::int16_t>(ownerLeft + recordMmToDots(signMagnitude8(r[header])));
        d.bottom = static_cast<std::int16_t>(middleY - recordMmToDots(signMagnitude8(r[header + 1])));
        // At least 4 mm wide, so a short or empty name still has a box of some size.
        d.right = static_cast<std::int16_t>(d.left + mmToDots(std::max<double>(static_cast<double>(n), 4.0)));
        // A base fret of 255 means no diagram, and the box is 4 mm high instead of 12.
        d.top = static_cast<std::int16_t>(d.bottom - mmToDots(d.baseFret == 255 ? 4.0 : 12.0));
        // The five bytes after the offsets are carried over as they are, beside the name and
        // strings decoded from the record.
        std::copy(r + header + 2, r + header + 7, d.keptData.begin());
        d.keepData = true;
        placed.push_back(static_cast<std::int32_t>(ctx.diagrams.size()));
        ctx.diagrams.push_back(d);
    }
    return placed;
}

// The event's own note comes first in the result, so the list has at least one entry; further
// members share its chordId.
std::vector<std::uint32_t> chordMembers(const TrackRecord& track, std::uint32_t noteIndex, bool rescore) {
    std::vector<std::uint32_t> members{noteIndex};
    const NoteRecord& note = track.notes[noteIndex];
    // The id -1 marks a note without a chord.
    if (note.chordId == -1.0f) return members;
    for (std::uint32_t j = noteIndex + 1; j < track.noteCount; ++j) {
        const NoteRecord& m = track.notes[j];
        // Notes are in order of their starts, so outside a Rescore the search can stop at the
        // first one that starts once this note has ended.
        if (!rescore && m.start >= note.end) break;
        if (m.chordId == note.chordId && m.extraNoteValueCount == -1 && isNoteShown(track, j)) members.push_back(j);
    }
    return members;
}

// Lists the pitches of the members first, then those of other shown notes on the same staff that
// start with the event, to serve as context for spelling.
std::vector<int> pitchesStartingTogether(const TrackRecord& track, std::uint32_t noteIndex,
                                         const std::vector<std::uint32_t>& members, int transposition) {
    // Notes within this much of each other start together (well below the
    // shortest written value at any usual tempo).
    constexpr float kTogether = 0.03f;
    const auto pitchOf = [&](std::uint32_t i) {
        const NoteRecord& n = track.notes[i];
        // A note without chord entries counts as pitch 0 before transposition.
        return (n.chordEntryCount > 0 ? n.chordEntries[0].pitch : 0) + transposition;
    };
    std::vector<int> pitches;
    for (std::uint32_t m : members) pitches.push_back(pitchOf(m));
    if (noteIndex >= track.noteCount) return pitches;
    const NoteRecord& note = track.notes[noteIndex];
    const auto together = [&](std::uint32_t j) {
        const NoteRecord& n = track.notes[j];
        // Leaves out the members, which are in the list already, hidden notes, and voices from 4
        // up.
        return isNoteShown(track, j) && n.staff == note.staff && n.voice < 4 &&
               std::find(members.begin(), members.end(), j) == members.end();
    };
    // The notes are in order of their starts.
    for (std::uint32_t j = noteIndex; j-- > 0 && track.notes[j].start > note.start - kTogether;)
        if (together(j)) pitches.push_back(pitchOf(j));
    // The window is open at both ends: for a start at 2.00, a note at 2.02 is taken and one at
    // 2.04 ends the loop.
    for (std::uint32_t j = noteIndex + 1; j < track.noteCount && track.notes[j].start < note.start + kTogether; ++j)
        if (together(j)) pitches.push_back(pitchOf(j));
    return pitches;
}

double layoutUnitsToDots(double u, double systemLeftDots, double staffHeightMm) {
    // Distances from the system's left edge are scaled by the staff height while the edge stays
    // put: at 8 mm the factor is 8 * 0.75 / 6 = 1, at 4 mm it is 0.5.
    return systemLeftDots + (u * kDotsPerMm - systemLeftDots) * staffHeightMm * 0.75 / 6.0;
}

// Returns 0 and leaves the voice, columnEnd and accidentals untouched when an index is out of
// range or the chord does not fit. Without a context it adds no heads but still advances the
// voice, its ticks and the accidentals.
std::uint8_t placeVoiceColumn(const ColumnPlacement& where, const TrackRecord& track, VoiceColumnState& voice,
                              double columnX, double& columnEnd, std::uint32_t noteIndex,
                              std::uint32_t firstListIndex, std::array<int, 32>& accidentals) {
    if (noteIndex >= track.noteCount || firstListIndex >= kMaxNoteValues) return 0;
    const NoteRecord& note = track.notes[noteIndex];
    const NoteValueEntry& entry = note.noteValues[firstListIndex];

    // The event.
    bool stemFlag, beamed, beamBreak;
    NoteHeadFields head;
    int lineSpan = 0, lineCount = 0, lineValue = 0;
    bool lineStarts = false;
    bool tied = false;
    std::uint8_t tieCurvature = 0, tieSide = 0;
    // A Rescore takes stem, beam, slur and tie from the stored records instead of the entry's
    // layout fields.
    if (where.rescore) {
        readNoteHead(entry, head);
        stemFlag = head.stemDown;
        beamed = head.beamed;
        beamBreak = head.beamBreak;
        lineStarts = findLineMark(entry, lineSpan, lineCount, lineValue);
        int curvature = 0, side = 0;
        // What this finds is used as the curvature and side of a tie, not of a tuplet.
        tied = findTupletMark(entry, curvature, side);
        tieCurvature = static_cast<std::uint8_t>(curvature);
        // Turns the signed side into a sign bit and seven bits of size: -10 becomes 0x8A, 10
        // becomes 0x0A.
        tieSide = static_cast<std::uint8_t>(side < 0 ? 0x80 | (-side & 0x7F) : side & 0x7F);
    } else {
        stemFlag = entry.displayFlag != 0;
        beamed = entry.beamOrBars != 0;
        // A value of 1 begins a beam, and another non-zero value continues one.
        beamBreak = entry.beamOrBars == 1;
    }
    const std::int32_t ticks = static_cast<std::int32_t>(scoreEventTicks(entry, false));

    // The chord.
    const std::vector<std::uint32_t> members = chordMembers(track, noteIndex, where.rescore);
    PlacementContext* ctx = where.context;
    // The chord is placed whole or not at all, so the list never ends in part of one.
    if (ctx != nullptr && ctx->notes.size() + members.size() > kMaxPlacedNotes) return 0;

    const bool tablature = where.staff != nullptr && where.staff->staffKind == 1;
    std::vector<int> positions;
    std::vector<int> alterations;
    std::vector<NoteHeadFields> memberHeads(members.size());
    // A chord is spelled as the chord it is, among the notes its staff's
    // other voices start with it.
    const std::vector<int> together =
        where.rescore ? std::vector<int>{} : pitchesStartingTogether(track, noteIndex, members, where.transposition);
    for (std::size_t k = 0; k < members.size(); ++k) {
        const NoteRecord& m = track.notes[members[k]];
        if (where.rescore) {
            readNoteHead(memberEntry(m, firstListIndex), memberHeads[k]);
            // On tablature the field read as accidental holds the string, and the position field
            // holds the fret.
            positions.push_back(tablature ? memberHeads[k].accidental : memberHeads[k].position);
        } else {
            const int pitch = (m.chordEntryCount > 0 ? m.chordEntries[0].pitch : 0) + where.transposition;
            const WrittenPitch written = spellPitchAmong(pitch, together, where.key, where.clef, where.shift);
            positions.push_back(foldStaffPosition(written.position));
            // Filled only outside a Rescore, which is also where the accidentals below read it.
            alterations.push_back(written.alteration);
        }
    }
    bool second = false;
    for (std::size_t a = 0; a < positions.size(); ++a)
        for (std::size_t b = a + 1; b < positions.size(); ++b)
            if (std::abs(positions[a] - positions[b]) == 1) second = true;
    // Two heads one position apart cannot share a column, so the width grows from 3.25 to 5.55.
    const double width = second ? 5.55 : 3.25;

    // The column starts no earlier than the voice's last event allows, even when the shared column
    // would begin sooner.
    const double start = std::max(columnX + 2, voice.x);
    voice.x = start;
    columnEnd = start + width;
    voice.symbolEnd = std::max(voice.symbolEnd, columnEnd);

    // Accidentals in force.
    std::vector<std::int16_t> accidentalCodes(members.size(), 0);
    if (!where.rescore) {
        for (std::size_t k = 0; k < members.size(); ++k) {
            const int needed = alterations[k];
            // Accidentals are remembered by staff position, in the caller's array, so they last
            // from one event to the next.
            int& inForce = accidentals[static_cast<std::size_t>(positions[k] & 31)];
            // A sign appears only on a change: with 0 in force, a sharp at position 12 gets code
            // 129, and the next sharp there gets none.
            if (needed != inForce) {
                accidentalCodes[k] = accidentalCode(needed, inForce);
                inForce = needed;
            }
        }
    }

    // These are references into the voice state, so what is written to them is what the next event
    // of the voice finds.
    std::int32_t& systemTicks = voice.systemValues[kVoiceSystemTicks];
    std::int32_t& pendingSlur = voice.systemValues[kVoicePendingSlur];
    std::int32_t& slurEnd = voice.systemValues[kVoiceSlurEndTick];

    if (ctx != nullptr && where.staff != nullptr) {
        const StaffGeometry& staff = *where.staff;
        const double spacing = staffSpacing(staff);
        const int code = entry.valueCode;
        // At a spacing of 12 the heads are 20 dots wide for code 7, 32 for code 8 and 16 for the
        // others.
        const double headWidth = spacing * (code == 7 ? 5.0 / 3.0 : code == 8 ? 8.0 / 3.0 : 4.0 / 3.0);
        const int left = static_cast<int>(std::trunc(layoutUnitsToDots(start, where.systemLeftDots, where.staffHeightMm)));
        // Kept as an index because appending heads may move the list.
        const std::size_t firstHead = ctx->notes.size();
        for (std::size_t k = 0; k < members.size(); ++k) {
            PlacedNote p;
            p.leftX = static_cast<std::int16_t>(left);
            p.rightX = static_cast<std::int16_t>(left + static_cast<int>(std::trunc(headWidth)));
            // Every head goes into the voice of the event, which counts its
            // duration.
            p.voice = note.voice;
            // Position 20 is centred on the top line and one step is half a spacing: with spacing
            // 12, position 12 has its top 42 dots below that line and its centre 48 below, on the
            // fifth line.
            p.topY = static_cast<std::int16_t>(staff.yTopLeft + std::trunc((19 - positions[k]) * (spacing / 2)));
            p.bottomY = static_cast<std::int16_t>(p.topY + std::trunc(spacing));
            p.position = static_cast<std::int16_t>(positions[k]);
            p.valueCode = entry.valueCode;
            p.dots = entry.dots;
            p.staff = static_cast<std::int16_t>(where.scoreStaff);
            p.stemDown = stemFlag ? 1 : 0;
            p.beamed = beamed ? 1 : 0;
            p.beamBreak = beamBreak ? 1 : 0;
            p.lineSpacing = static_cast<std::int16_t>(spacing);
            p.onsetBar = where.onsetBar;
            p.onsetTick = where.onsetTick;
            if (where.rescore) {
                const NoteHeadFields& h = memberHeads[k];
                // The stored 1 and 2 become -1 and 1, which startChord packs back into bits 3 and
                // 4 of byte 2.
                p.crossStaff = static_cast<std::int8_t>(h.crossStaff == 1 ? -1 : h.crossStaff == 2 ? 1 : 0);
                if (tablature) p.fret = static_cast<std::uint8_t>(h.position);
                p.cue = h.cue ? 1 : 0;
                p.grace = h.grace ? 1 : 0;
                p.headShape = static_cast<std::uint8_t>(h.headShape);
                // The reverse of headAccidental: 1 to 7 become the codes 128 to 134.
                if (h.accidental >= 1 && h.accidental <= 7) addAttachment(p, static_cast<std::int16_t>(127 + h.accidental), 0);
                // The reverse of the mapping in handleAttachments, with one code chosen where two
                // give the same articulation; kMarks below does the same for the mark bits.
                static constexpr std::int16_t kArticulation[7] = {0, 144, 146, 147, 148, 149, 150};
                if (h.articulation >= 1 && h.articulation <= 6) addAttachment(p, kArticulation[h.articulation], 0);
                static constexpr std::int16_t kMarks[7] = {152, 153, 155, 156, 157, 158, 159};
                for (int bit = 0; bit < 7; ++bit)
                    if (h.marks & (1 << bit)) addAttachment(p, kMarks[bit], 0);
            } else if (accidentalCodes[k] != 0) {
                addAttachment(p, accidentalCodes[k], 0);
            }
            ctx->notes.push_back(p);
        }
        // Taken after the last head is appended; the steps that follow add to other lists, so the
        // reference stays valid.
        PlacedNote& firstNote = ctx->notes[firstHead];
        // A slur of this voice that ends with this event.
        if (pendingSlur > 0 && systemTicks + ticks >= slurEnd) {
            // pendingSlur holds the index plus one, so that 0 can mean no open slur.
            const std::size_t slur = static_cast<std::size_t>(pendingSlur - 1);
            if (slur < ctx->slurs.size() && addAttachment(firstNote, 167, pendingSlur - 1)) {
                PlacedSlur& s = ctx->slurs[slur];
                // Bit 7 of the side byte, set when the slur began, keeps the end on the same side
                // as the start.
                const SlurEnd end = slurEndAt(*ctx, firstHead, (s.byte4 & 0x80) != 0, spacing);
                s.rightX = static_cast<std::int16_t>(end.x);
                s.bottomY = static_cast<std::int16_t>(end.y);
            }
            // Cleared even when the head had no room for the end, so later events do not try
            // again.
            pendingSlur = 0;
        }
        // Comes after the end of an earlier slur, so one event can close a slur and open the next
        // although the voice holds one at a time.
        if (lineStarts && ctx->slurs.size() < kMaxPlacedSlurs && firstNote.attachmentCount < kMaxAttachments) {
            // Bit 7 of the slur's side byte (a negative value): the curve
            // lies above the notes.
            const bool above = lineValue < 0;
            const SlurEnd start = slurEndAt(*ctx, firstHead, above, spacing);
            PlacedSlur s;
            // Until its end is placed, the slur is a single point at its start.
            s.leftX = s.rightX = static_cast<std::int16_t>(start.x);
            s.topY = s.bottomY = static_cast<std::int16_t>(start.y);
            s.byte3 = static_cast<std::uint8_t>(lineCount);
            s.byte4 = static_cast<std::uint8_t>(above ? 0x80 | (-lineValue & 0x7F) : lineValue & 0x7F);
            addAttachment(firstNote, 162, static_cast<std::int32_t>(ctx->slurs.size()));
            ctx->slurs.push_back(s);
            // The size after the push is the new index plus one, the form pendingSlur needs.
            pendingSlur = static_cast<std::int32_t>(ctx->slurs.size());
            // The span counts from the end of this event, so the slur closes on the event that
            // reaches that tick.
            slurEnd = systemTicks + ticks + lineSpan;
        }
        // A note that continues in a further value (held over a barline or a
        // beat) is tied to its next value: a group closed at once, which the
        // page's rhythm repair turns into a tie record because the next event
        // of the voice carries the same heads.
        const bool continues = !where.rescore && note.noteValueCount > 0 &&
                               firstListIndex + 1 < static_cast<std::uint32_t>(note.noteValueCount);
        // The curve lies on the side away from the stem.
        if (continues) placeTieToNext(*ctx, firstNote, static_cast<int>(spacing), kTieCurvature, !stemFlag ? kTieBelow : kTieAbove);
        // In a Rescore the tie the old score had, as it was drawn.
        if (tied) placeTieToNext(*ctx, firstNote, static_cast<int>(spacing), tieCurvature, tieSide);
        if (where.rescore) {
            // The head holds a limited number of attachments, and hairpins claim the free places
            // before chord records and texts do.
            placeEventHairpins(*ctx, ctx->notes[firstHead], entry, staff);
            for (std::int32_t d : placeEventChordRecords(*ctx, ctx->notes[firstHead].leftX, staff, entry))
                addAttachment(ctx->notes[firstHead], kAttachmentChordRecord, d);
            placeEventTexts(*ctx, ctx->notes[firstHead], entry, staff);
        }
        // The ratio is attached at the tuplet's first event only, and a ratio of 1 to 1 needs
        // none.
        if ((entry.tupletNormal != 1 || entry.tupletActual != 1) && entry.tupletPosition == 0) {
            // Packs unit, actual and normal count into one number: unit code 4 with 3 in the time
            // of 2 gives 262144 + 768 + 2 = 262914.
            const std::int32_t index = entry.tupletUnitCode * 65536 + entry.tupletActual * 256 + entry.tupletNormal;
            addAttachment(ctx->notes.back(), 192, index);
        }
    }
    // Advanced after the slur tests, which need the tick at which this event starts.
    systemTicks += ticks;

    // The room after the column.
    const double after = columnEnd + durationSpacing(entry, where.factor);
    // Each dot takes 1.75 units, so two dots ask for 3.5.
    double room = entry.dots * 1.75;
    // The flag of an unbeamed short note with its stem up sticks out to the right and needs at
    // least 2 units.
    if (entry.valueCode <= 4 && !beamed && !stemFlag) room = std::max(room, 2.0);
    // A tie, stored or to the note's next value, needs at least 5 units to be seen as a curve.
    if (tied || (note.noteValueCount > 0 && firstListIndex + 1 < static_cast<std::uint32_t>(note.noteValueCount)))
        room = std::max(room, 5.0);
    // The room is a minimum: the spacing of the duration counts when it is larger.
    voice.x = std::max(after, columnEnd + room);

    const std::uint32_t next = nextNoteInVoice(noteIndex, track, note.staff, note.voice);
    bool lastEvent = next >= track.noteCount;
    // A lone filler note without extra values at the end does not count as a further event, so the
    // note before it is still the last.
    if (!lastEvent) {
        const NoteRecord& n = track.notes[next];
        lastEvent = isFillerNote(n) && n.extraNoteValueCount == 0 &&
                    nextNoteInVoice(next, track, note.staff, note.voice) >= track.noteCount;
    }
    // After the last value of the voice's last note, 3 more units keep the end of the music clear.
    if (lastEvent && note.noteValueCount > 0 && firstListIndex + 1 == static_cast<std::uint32_t>(note.noteValueCount))
        voice.x += 3.0;
    return 1;
}

}  // namespace cx
