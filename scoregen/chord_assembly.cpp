/*
 * Gathers the placed note heads of a staff into chord records and writes them, with the records
 * bound to them, to the staff's byte stream. writeChord opens a chord on a lead head, takes
 * further heads from left to right while chordRelation still ties them to the lead, and ends it
 * through finishChord; near heads that do not match are left for another chord stacked on the
 * first. Attachments are handled while chord_ is still filling, so their records precede the
 * chord's bytes. Beam groups and slur slots outlive a chord and hold stream positions, which
 * closeBeamGroupTuplet shifts when it inserts a record.
 */
#include "scoregen/chord_assembly.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/app_settings.h"
#include "score/record_predicates.h"
#include "score/score_model.h"
#include "score/staff_record.h"
#include "scoregen/score_generation_state.h"
#include "scoregen/staff_emitter.h"

namespace cx {

namespace {

// A head whose sort key reaches this value is not picked as a candidate.
constexpr int kCandidateKeyLimit = 16384;
constexpr int kNoObject = 8192;
// More than kMaxChordHeads, because a head whose byte is dropped as a duplicate still counts as a
// member, with its texts and fingering.
constexpr int kMaxMembers = 64;
// Ten digits at four bits each fill the five data bytes of the fingering record.
constexpr int kMaxFingeringDigits = 10;

// Value codes 5 and 6 are neither long nor short, so the rules built on these two tests leave them
// alone.
bool longValue(const PlacedNote& h) { return h.valueCode > 6 && h.valueCode != 15; }
// Eighth or shorter (value code 15 is the shortest unit).
bool shortValue(const PlacedNote& h) { return h.valueCode < 5 || h.valueCode == 15; }

// Both comparisons are strict: boxes that share just an edge do not overlap.
bool overlapsInX(const PlacedNote& a, const PlacedNote& b) { return a.leftX < b.rightX && b.leftX < a.rightX; }

bool sameBeamShape(const PlacedNote& a, const PlacedNote& b) {
    return a.valueCode == b.valueCode && a.stemDown == b.stemDown && a.beamed == b.beamed && a.beamBreak == b.beamBreak;
}

// The clamp keeps the loops over the attachments array inside its bounds whatever count the head
// carries.
int attachmentCount(const PlacedNote& h) { return std::clamp<int>(h.attachmentCount, 0, kMaxAttachments); }

// The normal count of a tuplet by the digit of its number.
int tupletNormalCount(char16_t c) {
    switch (c) {
        case u'2': return 3;
        case u'3': return 2;
        case u'4': return 6;
        case u'5':
        case u'6':
        case u'7': return 4;
        case u'8': return 12;
        // The characters from '9' to '?' stand for 9 to 15, since the number is the character less
        // '0'; those counts are played in the time of 8.
        default: return c >= u'9' && c <= u'?' ? 8 : static_cast<int>(c) - '0';
    }
}

}  // namespace

// Each dot adds half of the previous addition: code 5 with one dot is 32 + 16 = 48, with two dots
// 32 + 16 + 8 = 56.
int dottedUnits(int code, int dots) {
    if (code == 15) return 1;
    if (dots < 0) return 0;
    int add = 1 << std::clamp(code, 0, 14);
    int total = add;
    for (int d = 0; d < dots; ++d) {
        // Integer halving reaches 0 once the addition is 1, so a dotted code 0 stays at 1 unit.
        add /= 2;
        total += add;
    }
    return total;
}

// Works with a reach m around the lead head: it starts at half the head width, is cut or raised by
// the rules on stems, beams and cross-staff heads, and then widens the overlap test. Heads outside
// the reach can still belong together through their distance and beaming.
int chordRelation(std::span<const PlacedNote> heads, std::span<const PlacedSymbol> symbols, int lead, int candidate,
                  int unit, int mode) {
    const PlacedNote& L = heads[static_cast<std::size_t>(lead)];
    const PlacedNote& C = heads[static_cast<std::size_t>(candidate)];
    const int w = L.rightX - L.leftX;
    int m = w / 2;
    const bool stemsDiffer = L.stemDown != C.stemDown;
    // Heads with opposite stems and no long value skip this block and keep the half-width reach,
    // as two voices often stand side by side.
    if (!stemsDiffer || longValue(L) || longValue(C)) {
        if (shortValue(L) && (!L.beamed || L.beamBreak)) m = 0;
        if (shortValue(C) && C.beamed && !C.beamBreak) m = 0;
        if (shortValue(L) && shortValue(C) && L.beamed && C.beamed) m = 0;
        if (L.position == C.position) m = 0;
    }
    if (L.cue || C.cue) m = 0;
    // A negative reach demands real overlap: with a width of 12, m is -6 and the boxes must share
    // more than 6 dots.
    if (L.crossStaff != C.crossStaff && stemsDiffer) {
        if ((L.crossStaff > 0 && !L.stemDown) || (C.crossStaff > 0 && !C.stemDown) || (L.crossStaff < 0 && L.stemDown) ||
            (C.crossStaff < 0 && C.stemDown))
            m = -w / 2;
    }
    if (m > 0) {
        for (const PlacedSymbol& s : symbols) {
            // An unwritten symbol that extends to the lead's right edge or past it and starts no
            // later than the candidate stands between the two, so the extra reach is dropped.
            if (s.type == 48 && isUnwritten(s.state) && s.staff == L.staff && s.rightX >= L.rightX &&
                s.leftX <= C.leftX) {
                m = 0;
                break;
            }
        }
    }
    if (stemsDiffer || longValue(L) || longValue(C)) {
        // a1 to a2 becomes the range of positions of the heads grouped with the lead, b1 to b2
        // that of the heads grouped with the candidate.
        int a1 = L.position, a2 = L.position, b1 = C.position, b2 = C.position;
        for (std::size_t i = 0; i < heads.size(); ++i) {
            const PlacedNote& h = heads[i];
            if (static_cast<int>(i) == lead || static_cast<int>(i) == candidate) continue;
            if (h.staff != L.staff || h.workMark == kExcludedFromChord || !isUnwritten(h.state)) continue;
            if (overlapsInX(h, L) && sameBeamShape(h, L)) {
                a1 = std::min<int>(a1, h.position);
                a2 = std::max<int>(a2, h.position);
            }
            if (overlapsInX(h, C) && sameBeamShape(h, C)) {
                b1 = std::min<int>(b1, h.position);
                b2 = std::max<int>(b2, h.position);
            }
        }
        // A long value has no stem to get in the way, so it counts as pointing both ways.
        const bool cDown = C.stemDown || longValue(C), cUp = !C.stemDown || longValue(C);
        const bool lDown = L.stemDown || longValue(L), lUp = !L.stemDown || longValue(L);
        // One group lies at least two positions clear of the other, with the stems pointing apart;
        // such heads need no sideways shift, so nearness alone does not relate them.
        if ((cDown && lUp && b2 <= a1 - 2) || (cUp && lDown && a2 + 2 <= b1)) m = 0;
    }
    // Comes after the rules that reset m, so two equal long values keep a reach of at least a
    // quarter width: 5 dots for a head 20 wide.
    if (L.valueCode == C.valueCode && longValue(L) && m < w / 4) m = w / 4;
    // With the lead at 100 to 112 and m = 6, a candidate at 114 to 126 passes, since 114 < 118,
    // but its box does not truly overlap, so the result is 1; at 108 it would be 2.
    if (C.leftX < L.rightX + m && L.leftX - m < C.rightX)
        return C.leftX < L.rightX && L.leftX < C.rightX ? 2 : 1;
    if (std::abs(L.leftX - C.leftX) > 3 * unit) return 0;
    // For a candidate that was not joined, another unwritten head starting inside its box shows
    // that it belongs to a later column.
    if (mode == 1 && stemsDiffer) {
        for (const PlacedNote& h : heads)
            if (h.staff == C.staff && isUnwritten(h.state) && C.leftX < h.leftX && h.leftX < C.rightX) return 0;
    }
    // Two beamed heads with the same break flag go together; otherwise a lead inside a beam, or a
    // candidate that begins one, marks the chord as complete.
    if (L.beamed) {
        if (C.beamed && C.beamBreak == L.beamBreak) return 2;
        if (!L.beamBreak) return 0;
    }
    if (C.beamed && C.beamBreak) return 0;
    return 2;
}

bool headsAligned(std::span<const PlacedNote> heads, int lead, int candidate, double t) {
    const PlacedNote& L = heads[static_cast<std::size_t>(lead)];
    const PlacedNote& C = heads[static_cast<std::size_t>(candidate)];
    // Value codes from 7 up count as aligned without measuring; for the others both edges must
    // differ by less than t.
    if (L.valueCode >= 7 || C.valueCode >= 7) return true;
    return std::abs(L.leftX - C.leftX) < t && std::abs(L.rightX - C.rightX) < t;
}

bool stemsMeet(std::span<const PlacedNote> heads, int lead, int candidate, double t) {
    const PlacedNote& L = heads[static_cast<std::size_t>(lead)];
    const PlacedNote& C = heads[static_cast<std::size_t>(candidate)];
    if (L.stemDown == C.stemDown || L.valueCode >= 7 || C.valueCode >= 7) return true;
    struct Extent {
        double low, high;
    };
    // Gives the reach of a stem upwards and downwards from the head: with top 100, bottom 110 and
    // t = 5, that is 65 to 100 and 110 to 145.
    auto extents = [t](const PlacedNote& h) {
        return std::array<Extent, 2>{Extent{h.topY - 7 * t, static_cast<double>(h.topY)},
                                     Extent{static_cast<double>(h.bottomY), h.bottomY + 7 * t}};
    };
    for (const Extent& a : extents(L))
        for (const Extent& b : extents(C))
            if (a.low <= b.high && b.low <= a.high) return true;
    return false;
}

int headAccidental(std::span<const PlacedNote> heads, int head) {
    const PlacedNote& h = heads[static_cast<std::size_t>(head)];
    for (int i = 0; i < attachmentCount(h); ++i) {
        const int code = h.attachments[static_cast<std::size_t>(i)].code;
        // Maps 128 to 134 onto 1 to 7, which fits the three high bits of a head byte and leaves 0
        // for a head without accidental; the first match wins.
        if (code >= 128 && code <= 134) return code - 127;
    }
    return 0;
}

int sortChordNoteBytes(std::uint8_t* record, int first, int last, int mode, std::uint8_t* headDetails) {
    if (mode >= 3) return 0;
    // The string sits in the three high bits and the position in the five low ones, so the
    // accidental does not influence the order.
    auto key = [mode](std::uint8_t b) { return mode == 1 ? b >> 5 : b & 0x1F; };
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = first; i < last; ++i) {
            // The strict comparison keeps equal keys in their order and lets the loop end; a range
            // of one byte or none makes no swap.
            if (key(record[i + 1]) < key(record[i])) {
                std::swap(record[i], record[i + 1]);
                // Head bytes begin at record byte 5, so byte i belongs to detail i - 5.
                if (headDetails != nullptr && i >= 5) std::swap(headDetails[i - 5], headDetails[i - 4]);
                swapped = true;
            }
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// The chord path of the staff walk.

void StaffEmitter::writeChord(int lead) {
    // The spans and the references below look into ctx.notes in place: changed states show at
    // once, but adding notes during the loop could leave them dangling.
    std::span<const PlacedNote> heads(ctx.notes);
    std::span<const PlacedSymbol> symbols(ctx.symbols);
    // Each turn writes one chord; a further turn follows when heads near it were set aside for a
    // stacked chord.
    for (;;) {
        startChord(lead);
        if (failed_) return;
        const PlacedNote& L = ctx.notes[static_cast<std::size_t>(lead)];
        const bool tablature = objectStaff().staffKind == 1;
        for (;;) {
            int candidate = -1, best = kCandidateKeyLimit;
            for (std::size_t i = 0; i < ctx.notes.size(); ++i) {
                const PlacedNote& h = ctx.notes[i];
                if (h.staff != L.staff || !isUnwritten(h.state) || h.workMark == kExcludedFromChord) continue;
                // The key is the mean of the left edge and the centre: a head at 100 to 112 gives
                // (100 + 106) / 2 = 103. Equal keys go to the lower index.
                int key = (h.leftX + (h.leftX + h.rightX) / 2) / 2;
                // Heads on another cross-staff side than the lead are held back by two units, so
                // nearby heads of the lead's own side come first.
                if (h.crossStaff != L.crossStaff) key += 2 * unit;
                if (key < best) {
                    best = key;
                    candidate = static_cast<int>(i);
                }
            }
            if (candidate < 0) break;
            // Candidates come in order of their keys, so the first one that stands apart closes
            // the chord without a look at the rest.
            if (chordRelation(heads, symbols, lead, candidate, unit, 0) == 0) break;
            const PlacedNote& C = ctx.notes[static_cast<std::size_t>(candidate)];
            // Codes below 6 may mix within a chord; joinHead settles which value is written.
            // Voice, stem, cue and cross-staff side must agree exactly.
            const bool sameKind = (C.valueCode == L.valueCode || (C.valueCode < 6 && L.valueCode < 6)) &&
                                  C.crossStaff == L.crossStaff && C.cue == L.cue && C.stemDown == L.stemDown &&
                                  C.voice == L.voice;
            bool join = false;
            if (sameKind) {
                if (tablature) join = true;
                else if (C.valueCode == L.valueCode && C.valueCode > 6 && C.leftX - L.rightX <= 2 * unit) join = true;
                else if ((std::abs(L.leftX - C.leftX) <= 2 * unit && headsAligned(heads, lead, candidate, halfSpacing)) ||
                         C.leftX < (L.leftX + L.rightX) / 2)
                    join = true;
            }
            if (join) {
                joinHead(candidate);
                if (failed_) return;
                // joinHead has marked the head as written, so the next search moves on to another
                // one.
                continue;
            }
            const int r = chordRelation(heads, symbols, lead, candidate, unit, 1);
            if (r == 0) break;
            // The mark hides the head from the search, so heads behind it can still join this
            // chord.
            ctx.notes[static_cast<std::size_t>(candidate)].workMark = kExcludedFromChord;
            // A non-zero value asks for a stacked chord; the last head set aside decides between
            // touching and overlapping.
            stackedRelation_ = r;
        }
        finishChord();
        if (failed_ || stackedRelation_ == 0) return;
        // The marks must go before the next turn, or the heads set aside could not join the
        // stacked chord.
        for (PlacedNote& n : ctx.notes)
            if (n.workMark == kExcludedFromChord) n.workMark = 0;
        const int next = leadForStackedChord();
        if (next < 0) return;
        lead = next;
    }
}

bool StaffEmitter::startTogether(int a, int b) const {
    const PlacedNote& A = ctx.notes[static_cast<std::size_t>(a)];
    const PlacedNote& B = ctx.notes[static_cast<std::size_t>(b)];
    if (A.onsetBar < 0 || B.onsetBar < 0) return true;  // not known: the page decides
    // The tick alone is not enough: the same tick in two bars is two different starts.
    return A.onsetBar == B.onsetBar && A.onsetTick == B.onsetTick;
}

// Takes the leftmost unwritten head of the staff, whether or not it was set aside before; -1 means
// none is left. lead_ still names the chord just finished and supplies the staff.
int StaffEmitter::leadForStackedChord() const {
    const int staff = ctx.notes[static_cast<std::size_t>(lead_)].staff;
    int best = -1, bestX = kNoObject;
    for (std::size_t i = 0; i < ctx.notes.size(); ++i) {
        const PlacedNote& h = ctx.notes[i];
        if (h.staff == staff && isUnwritten(h.state) && h.leftX < bestX) {
            bestX = h.leftX;
            best = static_cast<int>(i);
        }
    }
    return best;
}

void StaffEmitter::startChord(int lead) {
    // A chord stacked onto the one before shares its start in the stream:
    // readers place it where the previous chord began. Heads of another
    // voice that merely lie close to it on the page (beside a triplet or a
    // dotted note) may start later or earlier; such a chord is written as
    // the next event of its own voice instead, or its voice would overlap
    // its own previous note.
    if (stackedRelation_ != 0 && lead_ >= 0 && !startTogether(lead_, lead)) stackedRelation_ = 0;
    // Set after the test above, which needs the previous chord's lead.
    lead_ = lead;
    PlacedNote& L = ctx.notes[static_cast<std::size_t>(lead)];
    setStaffUnit(L.staff);
    chord_ = ChordRecord{};
    chord_.box = {L.leftX, L.rightX, L.topY, L.bottomY};
    chord_.members.push_back(lead);

    BeamGroup& g = groups_[static_cast<std::size_t>(L.voice & 3)];
    const int c = L.valueCode == 15 ? 0 : L.valueCode;
    const bool shortNote = c <= 4;
    // An inner note of a beam counts towards the tuplet only when the group's first note was seen,
    // that is, when start is set.
    if (shortNote && L.beamed && !L.beamBreak && g.start >= 0) {
        ++g.count;
        g.sum += dottedUnits(L.valueCode, L.dots);
    }
    // A longer note or a new beam ends the voice's group; an unbeamed short note leaves it open.
    if (!shortNote || (L.beamed && L.beamBreak)) closeBeamGroupTuplet(L.voice & 3);
    if (shortNote && L.beamed && L.beamBreak) {
        // Read after the old group is closed, because closing may insert five bytes. The tuplet
        // record will go here, ahead of what this chord's attachments write.
        g.start = length();
        g.boxIndex = scoreGenerationState().symbolBoxes.count();
        g.count = 1;
        g.sum = dottedUnits(L.valueCode, L.dots);
    }

    // Runs before the attachments, so a slur does not count the chord it starts on but does count
    // the one it ends on.
    for (SlurSlot& s : slots_)
        if (s.open) ++s.counter;

    // Must precede the packing below: a slur start can change the stem direction of a head with
    // value code 7 or 8.
    handleAttachments(lead, true, true);

    std::array<std::uint8_t, 5 + kMaxChordHeads>& b = chord_.bytes;
    // Value code 5 with one dot, neither small nor stacked, gives (5 << 2) | (1 << 6) = 0x54.
    b[1] = static_cast<std::uint8_t>((stackedRelation_ != 0 ? 1 : 0) | (L.size > 99 ? 2 : 0) |
                                     ((L.valueCode & 15) << 2) | ((L.dots & 3) << 6));
    b[2] = static_cast<std::uint8_t>((stackedRelation_ == 1 ? 4 : 0) | (L.crossStaff < 0 ? 8 : 0) |
                                     (L.crossStaff > 0 ? 16 : 0));
    b[3] = L.cue ? 0x80 : 0;
    b[4] = static_cast<std::uint8_t>((L.headShape & 3) | (L.grace ? 4 : 0) | ((L.voice & 3) << 3) |
                                     (L.stemDown ? 0x20 : 0) | (L.beamed ? 0x40 : 0) | (L.beamBreak ? 0x80 : 0));
    // On tablature, string 3 and fret 5 give (3 << 5) | 5 = 0x65.
    if (objectStaff().staffKind == 1) b[5] = static_cast<std::uint8_t>(((L.position & 7) << 5) | (L.fret & 0x1F));
    else b[5] = static_cast<std::uint8_t>((headAccidental(ctx.notes, lead) << 5) | (L.position & 0x1F));
    chord_.heads = 1;
    L.state = kStateWritten;
    // Reset once bytes 1 and 2 have taken it, so a non-zero value later means that this chord set
    // a head aside.
    stackedRelation_ = 0;
    (L.stemDown ? chord_.down : chord_.up)++;
    chord_.weight = L.weight;
}

void StaffEmitter::joinHead(int head) {
    PlacedNote& C = ctx.notes[static_cast<std::size_t>(head)];
    const PlacedNote& L = ctx.notes[static_cast<std::size_t>(lead_)];
    std::uint8_t& b1 = chord_.bytes[1];
    // A head with a lower value code than the lead replaces bits 2-5; the dots in bits 6-7 stay
    // the lead's.
    if (C.valueCode < L.valueCode) b1 = static_cast<std::uint8_t>((b1 & ~0x3C) | ((C.valueCode & 15) << 2));
    chord_.box.left = std::min(chord_.box.left, C.leftX);
    chord_.box.right = std::max(chord_.box.right, C.rightX);
    chord_.box.top = std::min(chord_.box.top, C.topY);
    chord_.box.bottom = std::max(chord_.box.bottom, C.bottomY);
    (C.stemDown ? chord_.down : chord_.up)++;

    const bool tablature = objectStaff().staffKind == 1;
    // The count shares byte 0 with three low bits, and 31 is the largest that fits: (31 << 3) | 4
    // = 252.
    bool add = chord_.heads < kMaxChordHeads;
    if (add && tablature) {
        // A string can sound one fret at a time, so a second head on the same string adds no byte.
        for (int i = 0; i < chord_.heads; ++i)
            if ((chord_.bytes[static_cast<std::size_t>(5 + i)] >> 5) == (C.position & 7)) add = false;
    } else if (add) {
        const int p = C.position & 0x1F;
        int same = 0;
        for (int i = 0; i < chord_.heads; ++i)
            if ((chord_.bytes[static_cast<std::size_t>(5 + i)] & 0x1F) == p) ++same;
        // From position 11 to 21 two heads may share a position; outside that range a second one
        // is dropped.
        if ((same >= 1 && (p < 11 || p > 21)) || same >= 2) add = false;
    }
    if (add) {
        chord_.bytes[static_cast<std::size_t>(5 + chord_.heads)] =
            tablature ? static_cast<std::uint8_t>(((C.position & 7) << 5) | (C.fret & 0x1F))
                      : static_cast<std::uint8_t>((headAccidental(ctx.notes, head) << 5) | (C.position & 0x1F));
        ++chord_.heads;
    }
    // Set even when no byte was added, or the search in writeChord would find the same head again.
    C.state = kStateWritten;
    handleAttachments(head, true, true);
    if (static_cast<int>(chord_.members.size()) < kMaxMembers) chord_.members.push_back(head);
    chord_.weight = C.weight;
}

void StaffEmitter::handleAttachments(int head, bool firstPass, bool secondPass) {
    // Slur ends come first, which frees their slots for slurs that start on the same head.
    if (firstPass) {
        for (int i = 0; i < attachmentCount(ctx.notes[static_cast<std::size_t>(head)]); ++i) {
            const Attachment a = ctx.notes[static_cast<std::size_t>(head)].attachments[static_cast<std::size_t>(i)];
            if (a.code == 167) handleSlurEnd(a);
        }
    }
    if (!secondPass) return;
    for (int i = 0; i < attachmentCount(ctx.notes[static_cast<std::size_t>(head)]); ++i) {
        const PlacedNote& h = ctx.notes[static_cast<std::size_t>(head)];
        const Attachment a = h.attachments[static_cast<std::size_t>(i)];
        const int code = a.code;
        if (code >= 144 && code <= 151) {
            // Codes 144 and 145 give 1, 146 to 149 give 2 to 5, 150 and 151 give 6. A later
            // articulation replaces an earlier one, while marks add up.
            chord_.articulation = code <= 145 ? 1 : code <= 149 ? code - 144 : 6;
        } else if (code >= 152 && code <= 159) {
            // Codes 153 and 154 share bit 1, so the eight codes fit the seven mark bits of byte 3.
            static constexpr int kBit[8] = {0, 1, 1, 2, 3, 4, 5, 6};
            chord_.marks |= 1 << kBit[code - 152];
        } else if (code == 160 || code == 161) {
            if (a.index >= 0 && a.index < static_cast<std::int32_t>(ctx.hairpins.size()) &&
                (ctx.hairpins[static_cast<std::size_t>(a.index)].flags & 1))
                writeWedge(head, a);
        } else if (code == 162 || code == 164) {
            handleSlurStart(head, a);
        } else if (code == 192) {
            writeRatioRecord(a, h.voice, {h.leftX, h.rightX, h.topY, h.bottomY});
        } else if (code >= 208 && code <= 215) {
            writeLineRecord(a);
        }
    }
}

namespace {
bool slurUsable(const PlacementContext& ctx, std::int32_t index) {
    return index >= 0 && index < static_cast<std::int32_t>(ctx.slurs.size()) &&
           ctx.slurs[static_cast<std::size_t>(index)].byte3 != 255;
}
}  // namespace

void StaffEmitter::closeSlot(SlurSlot& slot) {
    // Replaces the two placeholder bytes with the number of chords between start and end: a slur
    // from the first chord to the third has counter 2 and writes 1. With counter 0 the
    // placeholders stay.
    if (slot.counter > 0) {
        std::uint8_t* data = streamData();
        data[slot.bytePosition] = static_cast<std::uint8_t>(slot.counter - 1);
        data[slot.bytePosition + 1] = 0;
    }
    slot = SlurSlot{};
}

// A slur whose start took no slot has no match here, and its end is ignored.
void StaffEmitter::handleSlurEnd(const Attachment& a) {
    if (!slurUsable(ctx, a.index)) return;
    for (SlurSlot& slot : slots_) {
        if (slot.open && slot.slurIndex == a.index) {
            closeSlot(slot);
            return;
        }
    }
}

void StaffEmitter::handleSlurStart(int head, const Attachment& a) {
    if (!slurUsable(ctx, a.index)) return;
    PlacedNote& H = ctx.notes[static_cast<std::size_t>(head)];
    const PlacedSlur& slur = ctx.slurs[static_cast<std::size_t>(a.index)];
    // A slur ending within a head width of one already opened on this chord shares that record;
    // bytePosition - 1 is the record's first byte.
    for (const OpenedGroup& g : chord_.openedGroups) {
        if (std::abs(g.rightX - slur.rightX) <= H.width()) {
            streamData()[g.bytePosition - 1] = kGroupSlurByte;
            return;
        }
    }
    SlurSlot* slot = nullptr;
    for (SlurSlot& s : slots_)
        if (!s.open) {
            slot = &s;
            break;
        }
    // With the slots all taken the slur is dropped before a byte is written.
    if (slot == nullptr) return;
    // A head with value code 7 or 8 takes its stem direction from the stemmed head on which the
    // slur ends.
    if (a.code == 162 && (H.valueCode == 7 || H.valueCode == 8)) {
        for (const PlacedNote& other : ctx.notes) {
            if (other.staff != H.staff || other.valueCode > 6) continue;
            bool ends = false;
            for (int i = 0; i < attachmentCount(other); ++i) {
                const Attachment& o = other.attachments[static_cast<std::size_t>(i)];
                if (o.code == 167 && o.index == a.index) ends = true;
            }
            if (ends) {
                H.stemDown = other.stemDown;
                break;
            }
        }
    }
    // Compares the head's centre with the slur's top: at spacing 12 and top 200 the centre is 206,
    // and a slur at 170 is 36 away, more than 24, which selects 0xF6.
    const std::uint8_t first =
        std::abs(H.lineSpacing / 2 + H.topY - slur.topY) > 2 * H.lineSpacing ? 0xF6 : kGroupSlurByte;
    // Points at the first placeholder, the byte after the record's first, and so must be read
    // before the write.
    const int position = length() + 1;
    write({first, 0xFF, 0xFF, slur.byte3, slur.byte4});
    if (failed_) return;
    slot->open = true;
    // Code 164 is closed at once below; starting at 1 makes closeSlot write a count of 0.
    slot->counter = a.code == 164 ? 1 : 0;
    slot->slurIndex = a.index;
    slot->bytePosition = position;
    chord_.openedGroups.push_back({position, slur.rightX});
    addBox(slur.leftX, slur.rightX, slur.topY, slur.bottomY);
    if (a.code == 164) closeSlot(*slot);
}

void StaffEmitter::writeWedge(int head, const Attachment& a) {
    const PlacedNote& H = ctx.notes[static_cast<std::size_t>(head)];
    const PlacedHairpin& p = ctx.hairpins[static_cast<std::size_t>(a.index)];
    // The horizontal offset counts from the head's left edge, the vertical ones from the hairpin's
    // reference line; placeEventHairpins reads the seven bytes back in this order.
    const std::uint16_t dx = toSignMagnitude16(dotsToMillimetres(p.startX - H.leftX));
    const std::uint8_t dy = toSignMagnitude8(dotsToMillimetres(p.startY - p.referenceY));
    // An end left of the start is replaced by a width of 10 dots.
    const int width = std::clamp(dotsToMillimetres(p.endX < p.startX ? 10 : p.endX - p.startX), 0, 0xFFFF);
    const std::uint8_t dy2 = toSignMagnitude8(dotsToMillimetres(p.endY - p.referenceY));
    const int h = std::clamp(dotsToMillimetres(p.opening), 1, 255);
    const std::uint8_t b0 = a.code == 160 ? 0x97 : 0x9F;
    if (version < 3) write({b0, 7});
    else write({b0, 7, 0});
    write({static_cast<std::uint8_t>(dx & 0xFF), static_cast<std::uint8_t>(dx >> 8), dy,
           static_cast<std::uint8_t>(width & 0xFF), static_cast<std::uint8_t>(width >> 8), dy2,
           static_cast<std::uint8_t>(h)});
    addBox(p.startX, p.endX, p.startY - p.opening, p.endY + p.opening);
}

void StaffEmitter::writeFingering() {
    struct Digit {
        std::int32_t text;
        int value;
        int centreY;
    };
    std::vector<Digit> digits;
    for (int member : chord_.members) {
        const PlacedNote& h = ctx.notes[static_cast<std::size_t>(member)];
        for (int i = 0; i < attachmentCount(h); ++i) {
            const Attachment& a = h.attachments[static_cast<std::size_t>(i)];
            // Texts kept in the block list are passed over; the index is used for ctx.texts
            // directly.
            if (a.code < 16 || a.code > 31 || (a.index & kTextBlockFlag) || !textExists(a.index)) continue;
            const PlacedText& t = ctx.texts[static_cast<std::size_t>(a.index)];
            if (t.kind != 16 || t.text[0] == 0) continue;
            if (static_cast<int>(digits.size()) == kMaxFingeringDigits) break;
            digits.push_back({a.index, (t.text[0] - u'0') & 0x0F, (t.top + t.bottom) / 2});
        }
    }
    if (digits.empty()) return;
    // Lowest on the page first.
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (std::size_t k = 0; k + 1 < digits.size(); ++k)
            if (digits[k].centreY < digits[k + 1].centreY) {
                std::swap(digits[k], digits[k + 1]);
                swapped = true;
            }
    }
    std::array<std::uint8_t, 5> data{};
    SymbolBox box = textBox(digits[0].text);
    for (std::size_t k = 0; k < digits.size(); ++k) {
        // Two digits go into a byte, the earlier one in the low half: 1, 3, 5 become 0x31, 0x05.
        data[k / 2] = static_cast<std::uint8_t>(data[k / 2] | (digits[k].value << ((k % 2) ? 4 : 0)));
        const SymbolBox b = textBox(digits[k].text);
        box.left = std::min(box.left, b.left);
        box.right = std::max(box.right, b.right);
        box.top = std::min(box.top, b.top);
        box.bottom = std::max(box.bottom, b.bottom);
        textKind(digits[k].text) = kTextWritten;
    }
    if (version < 3) write({0x7F, 5});
    else write({0x7F, 5, 0});
    write(data);
    addBox(box.left, box.right, box.top, box.bottom);
}

void StaffEmitter::writeMemberTexts(int member) {
    const PlacedNote& h = ctx.notes[static_cast<std::size_t>(member)];
    const int left = h.leftX;
    for (int i = 0; i < attachmentCount(h); ++i) {
        const Attachment& a = h.attachments[static_cast<std::size_t>(i)];
        // Chord symbols from diagrams go out in a pass of their own, ahead of the member's texts.
        if (a.code == 176) writeChordSymbolFromDiagram(a.index, left);
    }
    for (int i = 0; i < attachmentCount(h); ++i) {
        const Attachment& a = h.attachments[static_cast<std::size_t>(i)];
        if (a.code < 16 || a.code > 31 || !textWritable(a.index)) continue;
        switch (textKind(a.index)) {
            case 6: writeTextRecord(0xAF, a.index, left); break;
            case 7: writeTextRecord(0xB7, a.index, left); break;
            case 8:
            case 22: writeTextRecord(0xBF, a.index, left); break;
            case 9:
            case 24: writeTextRecord(0x07, a.index, left); break;
            case 10: writeChordSymbolFromText(a.index, left); break;
            case 11:
            case 17:
                // The number of a tuplet is not written here but bound to the voice's beam group,
                // where closeBeamGroupTuplet compares it with the note count.
                groups_[static_cast<std::size_t>(h.voice & 3)].text = a.index;
                textKind(a.index) = kTextWritten;
                break;
            case 13: writeTextRecord(0x0F, a.index, left); break;
            case 15: writeTextRecord(0xC7, a.index, left); break;
            case 19:
            case 25: writeTextRecord(0x4F, a.index, left); break;
            case 20:
            case 26: writeTextRecord(0x57, a.index, left); break;
            case 21:
            case 27: writeStyledTextRecord(a.index, left); break;
            case 23:
            case 28: writeTextRecord(0x27, a.index, left); break;
            default: break;
        }
    }
}

void StaffEmitter::finishChord() {
    std::array<std::uint8_t, 5 + kMaxChordHeads>& b = chord_.bytes;
    b[0] = static_cast<std::uint8_t>((chord_.heads << 3) | 4);
    // Heads with stems both ways are decided by majority, and a tie goes to stem down.
    b[4] = static_cast<std::uint8_t>(chord_.down >= chord_.up ? b[4] | 0x20 : b[4] & ~0x20);
    b[2] = static_cast<std::uint8_t>((b[2] & 0x1F) | (chord_.articulation << 5));
    b[3] = static_cast<std::uint8_t>((b[3] & 0x80) | (chord_.marks & 0x7F));
    // The staff kind serves as the sort mode, so kind 1 sorts by string and kinds from 3 up keep
    // the order of joining.
    sortChordNoteBytes(b.data(), 5, 5 + chord_.heads - 1, objectStaff().staffKind);
    writeFingering();
    write(std::span<const std::uint8_t>(b.data(), static_cast<std::size_t>(5 + chord_.heads)));
    addBox(chord_.box.left, chord_.box.right, chord_.box.top, chord_.box.bottom, chord_.weight);
    for (int member : chord_.members) writeMemberTexts(member);
}

void StaffEmitter::closeBeamGroupTuplet(int voice) {
    BeamGroup& g = groups_[static_cast<std::size_t>(voice & 3)];
    if (g.start >= 0 && textExists(g.text)) {
        const std::u16string_view t = textOf(g.text);
        const int digit = t.empty() ? -1 : static_cast<int>(t[0]) - '0';
        // A record is made only if the number agrees with the notes counted: a 3 over four beamed
        // notes yields none.
        if (digit == g.count && digit > 0) {
            // Played span, count with the bracket bit, unit length - 1: the
            // layout of every tuplet record.
            const int normal = tupletNormalCount(t[0]);
            const int unitLength = std::max(g.sum / digit, 1);
            // Three eighths have sum 48 and normal count 2: the unit is 48 / 3 = 16 and the span
            // 48 * 2 / 3 = 32, so the record holds 32 and 15.
            const int span = g.sum * normal / digit;
            const std::uint8_t record[5] = {
                kGroupTupletByte, static_cast<std::uint8_t>(span & 0xFF),
                static_cast<std::uint8_t>(((span >> 8) & 0x3F) | ((voice & 3) << 6)),
                static_cast<std::uint8_t>((digit & 0x7F) | (appSettings().bracketTuplets ? 0x80 : 0)),
                static_cast<std::uint8_t>(std::min(unitLength - 1, 255))};
            if (!growWorkStaffStream(stream_, 5)) {
                failed_ = true;
            } else {
                const int len = length();
                const int at = std::min(g.start, len);
                workStaffStreams().setLength(stream_, len + 5);
                // Fetched after the stream has grown, since growing may move the bytes.
                std::uint8_t* data = streamData();
                std::memmove(data + at + 5, data + at, static_cast<std::size_t>(len - at));
                std::memcpy(data + at, record, 5);
                for (BeamGroup& other : groups_) {
                    if (&other == &g || other.start < 0) continue;
                    // A group that starts exactly at the insertion point moves too, so its start
                    // stays in front of its own first chord.
                    if (other.start >= at) other.start += 5;
                    if (other.boxIndex >= g.boxIndex) ++other.boxIndex;
                }
                // A slot points one byte past its record's start, so a slur record beginning at
                // the insertion point also passes this test and moves.
                for (SlurSlot& s : slots_)
                    if (s.open && s.bytePosition > at) s.bytePosition += 5;
                for (OpenedGroup& o : chord_.openedGroups)
                    if (o.bytePosition > at) o.bytePosition += 5;
                scoreGenerationState().symbolBoxes.insert(g.boxIndex, textBox(g.text));
            }
        }
    }
    // The group is cleared whether or not a record was written, which also drops the bound number.
    g = BeamGroup{};
}

}  // namespace cx
