/*
 * Turns one staff's records into the order in which they are performed. Each call of
 * PerformanceWalk::next gives one item: queued items first, then the next record at the cursor.
 * Barlines and breaks go to handleStructure, which queues bar ends, silences and jumps, follows
 * repeats and enters each new position, where enterPosition acts on jump markers. Where the staff
 * has an empty system, the walk borrows another staff's bars to keep time. Before a walk with
 * expandRepeats, buildJumpMarkers must have filled the markers, which it does with two plain walks
 * over every staff.
 */
#include "playback/performance_walk.h"

#include <algorithm>

#include "common/text_helpers.h"
#include "score/performance_terms.h"
#include "score/score_model.h"

namespace cx {

namespace {

// Counts the system breaks of a stream before offset (inclusive: at or before).
int systemBreaksBefore(std::span<const std::uint8_t> stream, int offset, bool inclusive, int version) {
    int count = 0;
    for (RecordWalker w(stream, version); !w.atEnd(); w.next()) {
        const int at = static_cast<int>(w.offset());
        // The inclusive form also counts a break standing exactly at offset, which puts the offset
        // in the system after it.
        if (at > offset || (at == offset && !inclusive)) break;
        if (isSystemBreakByte(*w.record())) ++count;
    }
    return count;
}

// Where system number index (0 = before the first system break) of a stream
// begins, page breaks and score ends at its start skipped; -1 when the stream
// has no such system.
int systemContentStart(std::span<const std::uint8_t> stream, int index, int version) {
    RecordWalker w(stream, version);
    for (int seen = 0; seen < index && !w.atEnd(); w.next()) {
        // The loop's own step is skipped by the break, so the walker is moved past the system
        // break by hand. With fewer breaks than index the walker runs to the end and -1 comes out
        // below.
        if (isSystemBreakByte(*w.record()) && ++seen == index) {
            w.next();
            break;
        }
    }
    if (index > 0 && w.offset() == 0) return -1;
    while (!w.atEnd() && (isPageBreakByte(*w.record()) || isEndOfScoreByte(*w.record()))) w.next();
    return w.atEnd() ? -1 : static_cast<int>(w.offset());
}

bool hasContentAt(std::span<const std::uint8_t> stream, int offset) {
    // An empty system begins with the break that ends it, so a system break at this place means no
    // content. The -1 of systemContentStart is turned down as well.
    return offset >= 0 && static_cast<std::size_t>(offset) < stream.size() &&
           !isSystemBreakByte(stream[static_cast<std::size_t>(offset)]);
}

bool containsNoCase(std::u16string_view text, std::u16string_view word) { return findText(text, word, false, false); }

}  // namespace

bool systemStartsEmpty(std::span<const std::uint8_t> stream, int offset, int version) {
    RecordWalker w(stream, version);
    while (!w.atEnd() && static_cast<int>(w.offset()) < offset) w.next();
    // An offset at or past the end is no empty system; the same holds when only page breaks
    // follow.
    if (w.atEnd()) return false;
    while (!w.atEnd() && isPageBreakByte(*w.record())) w.next();
    return !w.atEnd() && isSystemBreakByte(*w.record());
}

bool findSameBarInOtherStaff(const ScoreModel& model, int staff, int offset, int& otherStaff, int& otherOffset,
                             std::span<const int> startOffsets) {
    const int version = model.scoreFileVersion;
    // A break at offset itself is not counted, as it closes the empty system being looked up.
    // After two earlier breaks the index is 2, and the other staves are searched for their system
    // 2.
    const int index = systemBreaksBefore(model.stream(staff), offset, false, version);
    const int staffCount = std::clamp(model.staffCount, 0, kStaffSlots);
    // The lowest-numbered staff with content wins. The results are written only on success.
    for (int u = 1; u < staffCount; ++u) {
        if (u == staff) continue;
        const auto other = model.stream(u);
        int p = systemContentStart(other, index, version);
        if (!hasContentAt(other, p)) continue;
        // The other staff must not be read from before its own start offset, so a system that
        // begins earlier is entered there.
        if (static_cast<std::size_t>(u) < startOffsets.size() && p < startOffsets[static_cast<std::size_t>(u)])
            p = startOffsets[static_cast<std::size_t>(u)];
        otherStaff = u;
        otherOffset = p;
        return true;
    }
    return false;
}

// numerator and code go both ways: they give the meter on entry and take on each time signature
// met in the other staff's system. When no staff has content there, they stay as they were and the
// result is 0.
int findSameBarInOtherStaffFromPage(const ScoreModel& model, int staff, int offset, bool strictlyBefore,
                                    int& numerator, int& code) {
    const int version = model.scoreFileVersion;
    const int index = systemBreaksBefore(model.stream(staff), offset, !strictlyBefore, version);
    const int staffCount = std::clamp(model.staffCount, 0, kStaffSlots);
    for (int u = 1; u < staffCount; ++u) {
        if (u == staff) continue;
        const auto other = model.stream(u);
        const int p = systemContentStart(other, index, version);
        if (!hasContentAt(other, p)) continue;
        int ticks = 0;
        bool barlineOrNote = false;
        RecordWalker w(other, version);
        while (!w.atEnd() && static_cast<int>(w.offset()) < p) w.next();
        for (; !w.atEnd(); w.next()) {
            const std::uint8_t* r = w.record();
            if (isSystemBreakByte(r[0])) break;
            switch (recordKind(r)) {
                case SymbolKind::TimeSignature:
                    if (!timeIsMarker(r)) {
                        numerator = timeNumerator(r);
                        code = timeDenominatorCode(r);
                    }
                    break;
                case SymbolKind::Chord:
                case SymbolKind::Rest: barlineOrNote = true; break;
                case SymbolKind::Barline:
                    if (r[0] < 0x80) {
                        const int style = barlineStyle(r[0]);
                        // Style 9 ends no bar, and style 2 ends none while it opens the system.
                        // With numerator 3 and code 5 a bar is 3 * 256 = 768 ticks, so two
                        // bar-ending lines give 1536. handleStructure applies the same rule, and
                        // the two must agree.
                        if (style != 9 && !(style == 2 && !barlineOrNote)) ticks += numerator * (8 << (code & 7));
                        barlineOrNote = true;
                    }
                    break;
                default: break;
            }
        }
        // The first staff with content decides, even if its system holds no complete bar.
        return ticks;
    }
    return 0;
}

// ---------------------------------------------------------------------------

PerformanceWalk::PerformanceWalk(const WalkScore& score, int staff)
    : score_(score), staff_(staff), version_(score.model->scoreFileVersion) {
    const auto s = static_cast<std::size_t>(staff);
    cur_.stream = staff;
    // Without offsets for this staff the walk covers its whole stream.
    cur_.offset = s < score.startOffsets.size() ? score.startOffsets[s] : 0;
    cur_.end = s < score.endOffsets.size() ? score.endOffsets[s] : static_cast<int>(streamOf(staff).size());
    // System and bar count from 0 at the start offset, in every staff alike, which is what lets
    // marker positions found in one staff be matched in another.
    cur_.position = {score.start.page, 0, 0};
    cur_.numerator = score.start.numerator;
    cur_.code = score.start.code;
    if (s < score.start.staves.size()) {
        const StaffStartState& st = score.start.staves[s];
        cur_.clefType = st.clefType;
        cur_.octaveCode = st.octaveCode;
        cur_.keySharps = st.keySharps;
        cur_.keyCount = st.keyCount;
    }
    // Sized once, one count per marker, so the markers must be complete before the walk is
    // constructed.
    markerUses_.assign(score.markers.size(), 0);
}

std::span<const std::uint8_t> PerformanceWalk::streamOf(int staff) const { return score_.model->stream(staff); }

WalkItem PerformanceWalk::next() {
    // Put off until the first call so that callbacks set after construction also hear of the first
    // position.
    if (!started_) {
        started_ = true;
        if (score_.expandRepeats) {
            // The bottom context covers the piece from its start: a repeat sign with no opening
            // sign before it goes back there.
            RepeatContext base;
            base.resume = cur_;
            stack_.push_back(base);
        }
        enterPosition();
    }
    for (;;) {
        // The queue is emptied before ended_ is looked at, so items queued by the very step that
        // ended the walk still reach the caller.
        if (queueHead_ < queue_.size()) {
            WalkItem item = queue_[queueHead_++];
            if (queueHead_ == queue_.size()) {
                queue_.clear();
                queueHead_ = 0;
            }
            return item;
        }
        if (ended_) return WalkItem{};
        const auto stream = streamOf(cur_.stream);
        const int end = std::clamp(cur_.end, 0, static_cast<int>(stream.size()));
        const int length = cur_.offset < end ? recordLengthAt(stream.first(static_cast<std::size_t>(end)),
                                                              static_cast<std::size_t>(cur_.offset), version_)
                                             : 0;
        // A length of 0 marks the end of what can be read. In a borrowed staff it only ends the
        // loan, and the walk goes on in its own staff.
        if (length == 0) {
            if (cur_.borrowing) {
                returnFromBorrowing();
                continue;
            }
            ended_ = true;
            return WalkItem{};
        }
        const std::uint8_t* r = stream.data() + cur_.offset;
        const SymbolKind kind = recordKind(r);
        // Barlines and breaks are not handed out as records; callers that need them set
        // onStructureRecord. The loop then delivers whatever was queued.
        if (kind == SymbolKind::Barline) {
            handleStructure(r, length);
            continue;
        }
        if ((kind == SymbolKind::Chord || kind == SymbolKind::Rest) && !cur_.borrowing && !stack_.empty() &&
            stack_.back().codaPending) {
            RepeatContext& ctx = stack_.back();
            // A pending coda jump waits for the first chord or rest, so records ahead of it are
            // still delivered. The flag is cleared first, so if the jump is refused this record is
            // returned as usual.
            ctx.codaPending = false;
            const WalkCursor* target = markerState(ctx.pendingCoda);
            if (target && jumpTo(*target)) continue;
        }
        WalkItem item;
        item.event = WalkEvent::Record;
        item.record = r;
        item.offset = cur_.offset;
        item.length = length;
        item.borrowed = cur_.borrowing;
        cur_.offset += length;
        cur_.atSystemStart = false;
        switch (kind) {
            case SymbolKind::Clef:
                // Clef and key belong to a single staff, so a borrowed staff must not change them.
                // The time signature below is taken over from it, because it sets the length of
                // the bars.
                if (!cur_.borrowing) {
                    cur_.clefType = clefType(r);
                    cur_.octaveCode = clefOctave(r);
                }
                break;
            case SymbolKind::KeySignature:
                if (!cur_.borrowing && !keyHidden(r[0]) ) {
                    cur_.keySharps = keyIsSharps(r[0]);
                    cur_.keyCount = keyAccidentalCount(r[0]);
                }
                break;
            case SymbolKind::TimeSignature:
                if (!timeIsMarker(r)) {
                    cur_.numerator = timeNumerator(r);
                    cur_.code = timeDenominatorCode(r);
                }
                break;
            case SymbolKind::Chord:
            case SymbolKind::Rest:
                cur_.musicSinceBreak = true;
                cur_.barlineOrNoteInSystem = true;
                // A rest of 4 bars adds 3 to the bar it stands in. The maximum is taken, not the
                // sum, so two such rests in one bar count once.
                if (kind == SymbolKind::Rest && restIsMultiBar(r) && score_.countMultiBarRests)
                    extraBars_ = std::max(extraBars_, restBarCount(r) - 1);
                break;
            default: break;
        }
        // Borrowed notes and other records are swallowed: they only move the walk on, and the
        // caller learns of the borrowed bars through their BarEnd items.
        if (cur_.borrowing && kind != SymbolKind::TimeSignature) continue;
        return item;
    }
}

void PerformanceWalk::queueBarEnd(const WalkPosition& before, const WalkCursor& state) {
    WalkItem item;
    item.event = WalkEvent::BarEnd;
    item.barTicks = state.barTicks();
    // With bars of 1024 ticks and a 4-bar rest, barTicks is 1024 and extraTicks 3072, and tick_
    // moves on by 4096. extraBars_ is cleared afterwards so that the next bar starts without it.
    item.extraTicks = extraBars_ * item.barTicks;
    item.numerator = state.numerator;
    item.code = state.code;
    item.position = before;
    queue_.push_back(item);
    tick_ += item.barTicks + item.extraTicks;
    extraBars_ = 0;
}

void PerformanceWalk::handleStructure(const std::uint8_t* r, int length) {
    const std::uint8_t b = r[0];
    const int at = cur_.offset;
    // Kept before anything moves, since the BarEnd item must name the bar that ended and not the
    // one after it.
    const WalkPosition before = cur_.position;
    // The callback sees the cursor still on the record, with the old position.
    if (onStructureRecord) onStructureRecord(r, cur_);

    if (isSystemBreakByte(b)) {
        // The borrowed system is over. The walk returns to its own break, which is then handled
        // like that of any other system.
        if (cur_.borrowing) {
            returnFromBorrowing();
            return;
        }
        // returnedAt tells that this break was already replaced by borrowed bars. Without that
        // test the walk would borrow the same system again without end.
        if (cur_.atSystemStart && cur_.returnedAt != at) {
            if (startBorrowing(at)) return;
            // Borrowing is refused, for instance, when the other staff's system lies at or past
            // its end offset. The time of that system is then still counted and given out as one
            // silence.
            int numerator = cur_.numerator, code = cur_.code;
            const int silence =
                findSameBarInOtherStaffFromPage(*score_.model, staff_, at, true, numerator, code);
            cur_.numerator = numerator;
            cur_.code = code;
            if (silence > 0) {
                WalkItem item;
                item.event = WalkEvent::Silence;
                item.silenceTicks = silence;
                queue_.push_back(item);
                tick_ += silence;
            }
        }
        const auto stream = streamOf(cur_.stream);
        const std::size_t nextAt = static_cast<std::size_t>(at + length);
        const bool pageFollows = nextAt < stream.size() && static_cast<int>(nextAt) < cur_.end &&
                                 isPageBreakByte(stream[nextAt]);
        // A system break normally ends no bar. It does so when notes or rests came since the last
        // barline or break and a page break follows directly.
        const bool endsBar = cur_.musicSinceBreak && pageFollows;
        const WalkCursor state = cur_;
        cur_.offset += length;
        if (endsBar) queueBarEnd(before, state);
        ++cur_.position.system;
        cur_.position.bar = 0;
        cur_.atSystemStart = true;
        cur_.musicSinceBreak = false;
        cur_.barlineOrNoteInSystem = false;
        // Cleared so that the next empty system can be borrowed in its turn.
        cur_.returnedAt = -1;
        enterPosition();
        return;
    }
    if (isPageBreakByte(b)) {
        cur_.offset += length;
        ++cur_.position.page;
        // Systems are numbered within the page. lookAheadPosition counts in the same way and has
        // to be changed along with this.
        cur_.position.system = 0;
        cur_.position.bar = 0;
        cur_.atSystemStart = true;
        cur_.musicSinceBreak = false;
        cur_.barlineOrNoteInSystem = false;
        enterPosition();
        return;
    }
    if (isEndOfScoreByte(b)) {
        cur_.offset += length;
        return;
    }

    // A barline (other kind-0 bytes read as normal barlines).
    const int style = b < 0x80 ? barlineStyle(b) : 0;
    // A style 2 line that comes before any note, rest or barline of the system opens its first
    // bar, so no bar ends there.
    const bool endsBar = style != 9 && !(style == 2 && !cur_.barlineOrNoteInSystem);
    const WalkCursor state = cur_;
    cur_.offset += length;
    if (endsBar) queueBarEnd(before, state);
    ++cur_.position.bar;
    cur_.musicSinceBreak = false;
    cur_.atSystemStart = false;
    // The barline itself counts too, so a style 2 line after it does end a bar.
    cur_.barlineOrNoteInSystem = true;

    if (!score_.expandRepeats) {
        enterPosition();
        return;
    }
    // Cleared after a jump back to a section's start: the markers there were handled when it was
    // first entered.
    bool checkMarkers = true;
    bool endingDone = false;
    if (endsBar && !stack_.empty()) {
        RepeatContext& ctx = stack_.back();
        // Counts bars within an ending: it is 0 on entering one and -1 outside. An ending of one
        // bar is therefore complete at its first bar-ending line.
        ++ctx.barsPlayed;
        const int k = ctx.ending;
        EndingSlot& slot = ctx.endings[static_cast<std::size_t>(k)];
        if (ctx.barsPlayed >= 1 && slot.bars > 0) {
            const int m = markerAt(lookAheadPosition());
            const bool nextIsEnding = m >= 0 && score_.markers[static_cast<std::size_t>(m)].kind == kMarkerEnding;
            // An ending is over when its bars are played or when the next bar carries another
            // ending, whichever comes first. lookAheadPosition is needed because breaks may lie
            // between here and that bar.
            if (ctx.barsPlayed >= slot.bars || nextIsEnding) {
                // Remembered for the next pass, where enterPosition goes on from here if the
                // following ending has not been met yet.
                slot.exit = cur_;
                endingDone = true;
                if (nextIsEnding && k < kMaxEndings) {
                    // On the way back the section is to take the next ending; the slots already
                    // filled stay for that pass.
                    ctx.ending = k + 1;
                    ctx.codaPending = false;
                    ctx.barsPlayed = -1;
                    jumpTo(ctx.resume);
                    checkMarkers = false;
                } else {
                    // A fresh repeat section starts after this barline.
                    ctx.passesLeft = 1;
                    ctx.resume = cur_;
                    ctx.ending = 1;
                    ctx.barsPlayed = -1;
                    ctx.endings = {};
                }
            }
        }
    }
    if (!endingDone) {
        if (style == 2) {
            pushContext();
        } else if (style == 3 || style == 4) {
            bool jumped = false;
            if (!stack_.empty()) {
                RepeatContext& top = stack_.back();
                if (top.passesLeft > 0) {
                    // With one pass left, the first arrival jumps back and the second closes the
                    // section. Closing can empty the stack, hence the tests for empty() elsewhere.
                    --top.passesLeft;
                    jumped = jumpTo(top.resume);
                    checkMarkers = !jumped;
                } else {
                    stack_.pop_back();
                }
            }
            // Style 4 closes one section and opens another, but the new one is opened only once
            // the old one is done.
            if (style == 4 && !jumped) pushContext();
        }
    }
    if (checkMarkers) enterPosition();
}

void PerformanceWalk::pushContext() {
    // At the depth limit no section is opened, and a later repeat sign acts on the enclosing one.
    if (stack_.size() >= static_cast<std::size_t>(kMaxRepeatDepth)) return;
    RepeatContext ctx;
    ctx.resume = cur_;
    stack_.push_back(ctx);
}

bool PerformanceWalk::startBorrowing(int breakOffset) {
    int other = 0, p = 0;
    if (!findSameBarInOtherStaff(*score_.model, staff_, breakOffset, other, p, score_.startOffsets)) return false;
    const auto o = static_cast<std::size_t>(other);
    const int otherLength = static_cast<int>(streamOf(other).size());
    const int otherEnd = o < score_.endOffsets.size() ? std::min(score_.endOffsets[o], otherLength) : otherLength;
    // All checks come before the cursor is touched, so on false it is unchanged.
    if (p >= otherEnd) return false;
    cur_.borrowing = true;
    // The return goes to the break itself, not past it. The position is left alone, so borrowed
    // bars are counted as bars of this staff's system.
    cur_.returnOffset = breakOffset;
    cur_.stream = other;
    cur_.offset = p;
    cur_.end = otherEnd;
    cur_.atSystemStart = true;
    cur_.musicSinceBreak = false;
    cur_.barlineOrNoteInSystem = false;
    return true;
}

void PerformanceWalk::returnFromBorrowing() {
    const auto s = static_cast<std::size_t>(staff_);
    cur_.borrowing = false;
    cur_.stream = staff_;
    // Only the place in the stream is restored; the meter and the bar count reached in the
    // borrowed staff are kept.
    cur_.offset = cur_.returnOffset;
    cur_.end = s < score_.endOffsets.size() ? score_.endOffsets[s] : static_cast<int>(streamOf(staff_).size());
    cur_.returnedAt = cur_.returnOffset;
    cur_.returnOffset = -1;
}

int PerformanceWalk::markerAt(const WalkPosition& p) const {
    for (std::size_t i = 0; i < score_.markers.size(); ++i) {
        // buildJumpMarkers keeps one marker per position, so the first match is the only one.
        if (score_.markers[i].position == p) return static_cast<int>(i);
    }
    return -1;
}

const WalkCursor* PerformanceWalk::markerState(int marker) const {
    if (marker < 0 || static_cast<std::size_t>(marker) >= score_.markers.size()) return nullptr;
    const auto& states = score_.markers[static_cast<std::size_t>(marker)].staffState;
    const auto s = static_cast<std::size_t>(staff_);
    // Null when this staff never reached the marker's position; callers then leave out the jump.
    // The pointer leads into the marker list and holds while that list is unchanged.
    if (s >= states.size() || !states[s]) return nullptr;
    return &*states[s];
}

// Finds the position at which the next real record stands, passing over barlines, breaks, hidden
// keys and marker time signatures. From page 1, system 0, bar 4 with a system break and a page
// break ahead, it gives page 2, system 0, bar 0.
WalkPosition PerformanceWalk::lookAheadPosition() const {
    WalkPosition p = cur_.position;
    const auto stream = streamOf(cur_.stream);
    const int end = std::clamp(cur_.end, 0, static_cast<int>(stream.size()));
    std::size_t at = static_cast<std::size_t>(cur_.offset);
    const auto bounded = stream.first(static_cast<std::size_t>(end));
    while (at < bounded.size()) {
        const int length = recordLengthAt(bounded, at, version_);
        if (length == 0) break;
        const std::uint8_t* r = bounded.data() + at;
        const SymbolKind kind = recordKind(r);
        if (kind == SymbolKind::Barline) {
            if (isSystemBreakByte(r[0])) {
                ++p.system;
                p.bar = 0;
            } else if (isPageBreakByte(r[0])) {
                ++p.page;
                p.system = 0;
                p.bar = 0;
            } else if (!isEndOfScoreByte(r[0])) {
                ++p.bar;
            }
        } else if (!((kind == SymbolKind::KeySignature && keyHidden(r[0])) ||
                     (kind == SymbolKind::TimeSignature && timeIsMarker(r)))) {
            break;
        }
        at += static_cast<std::size_t>(length);
    }
    return p;
}

bool PerformanceWalk::jumpTo(const WalkCursor& target) {
    // The limit covers the whole walk, so marks that lead in a circle still come to an end. On
    // false nothing has changed.
    if (jumps_ >= kMaxWalkJumps) return false;
    ++jumps_;
    // Clef, key, meter and position all come from the target, while tick_ and the repeat stack run
    // on. The target's markers are not entered by this.
    cur_ = target;
    WalkItem item;
    item.event = WalkEvent::Jump;
    queue_.push_back(item);
    return true;
}

void PerformanceWalk::enterPosition(int depth) {
    // Called in plain walks as well; buildJumpMarkers relies on that to learn where bars begin.
    if (onEnterPosition) onEnterPosition(cur_);
    // depth bounds the chain of calls that follows the exit of one ending into the next.
    if (!score_.expandRepeats || stack_.empty() || ended_ || depth > 2) return;
    const int m = markerAt(cur_.position);
    if (m < 0) return;
    const JumpMarker& marker = score_.markers[static_cast<std::size_t>(m)];
    RepeatContext& ctx = stack_.back();
    switch (marker.kind) {
        case kMarkerEnding: {
            std::int64_t numbers[8] = {};
            const int count = parseIntegers(marker.text, numbers, 8);
            for (int i = 0; i < count; ++i) {
                const std::int64_t n = numbers[i];
                // Numbers out of range or below the ending now due are passed over. A text with 1
                // and 2 fills both slots with the same start on the first pass.
                if (n < 1 || n > kMaxEndings || n < ctx.ending) continue;
                EndingSlot& slot = ctx.endings[static_cast<std::size_t>(n)];
                slot.start = cur_;
                slot.exit.reset();
                slot.bars = marker.endingBars;
            }
            const auto k = static_cast<std::size_t>(ctx.ending);
            if (ctx.endings[k].start) {
                const WalkCursor target = *ctx.endings[k].start;
                // No jump when the walk already stands at the ending, which would use up a jump
                // and queue a needless item.
                if (target.stream != cur_.stream || target.offset != cur_.offset) jumpTo(target);
                ctx.barsPlayed = 0;
                ctx.codaPending = false;
            } else if (k > 1 && ctx.endings[k - 1].exit) {
                const WalkCursor target = *ctx.endings[k - 1].exit;
                ctx.barsPlayed = -1;
                if (jumpTo(target)) enterPosition(depth + 1);
            }
            break;
        }
        case kMarkerCoda: {
            // Coda marks are passed over while the section still has a repeat to play, unless a
            // jump back has armed them.
            if (ctx.passesLeft > 0 && !ctx.codaArmed) break;
            // A mark without "To" is the coda itself. Arriving there in normal order ends the
            // walk; a jump into the coda does not come through here and plays on.
            if (!containsNoCase(marker.text, u"To")) {
                ended_ = true;
                break;
            }
            int coda = -1;
            for (std::size_t i = 0; i < score_.markers.size(); ++i) {
                const JumpMarker& other = score_.markers[i];
                if (static_cast<int>(i) != m && other.kind == kMarkerCoda && !containsNoCase(other.text, u"To")) {
                    coda = static_cast<int>(i);
                    break;
                }
            }
            if (coda < 0) break;
            const WalkCursor* target = markerState(coda);
            // After an armed jump back the move to the coda is made at once, and only once per
            // mark. Otherwise it is left pending until next() meets a chord or rest.
            if (ctx.codaArmed && markerUses_[static_cast<std::size_t>(m)] == 0 && target) {
                ++markerUses_[static_cast<std::size_t>(m)];
                jumpTo(*target);
            } else {
                ctx.codaPending = true;
                ctx.pendingCoda = coda;
            }
            break;
        }
        case kMarkerSegno: {
            // A mark without text is the sign to return to and does nothing by itself.
            if (marker.text.empty()) break;
            if (compareNoCase(marker.text, u"fine") == 0) {
                if (ctx.fineArmed) ended_ = true;
                break;
            }
            int segno = -1;
            for (std::size_t i = 0; i < score_.markers.size(); ++i) {
                const JumpMarker& other = score_.markers[i];
                if (static_cast<int>(i) != m && other.kind == kMarkerSegno && other.text.empty()) {
                    segno = static_cast<int>(i);
                    break;
                }
            }
            const WalkCursor* target = markerState(segno);
            // Each mark jumps back once only, or the walk would meet it again and loop. Without a
            // sign to return to, target is null and the walk goes on.
            if (markerUses_[static_cast<std::size_t>(m)] == 0 && target) {
                ++markerUses_[static_cast<std::size_t>(m)];
                if (jumpTo(*target)) {
                    // A text such as "D.S. al Coda" arms the coda marks and "D.S. al Fine" the
                    // fine mark, so neither a fine nor an immediate coda jump takes effect before
                    // the return.
                    if (containsNoCase(marker.text, u"coda"))
                        ctx.codaArmed = true;
                    else if (containsNoCase(marker.text, u"fine"))
                        ctx.fineArmed = true;
                }
            }
            break;
        }
        default: break;
    }
}

void buildJumpMarkers(WalkScore& score) {
    score.markers.clear();
    if (!score.expandRepeats) return;
    const ScoreModel& model = *score.model;
    const int staffCount = std::clamp(model.staffCount, 0, kStaffSlots);
    const int version = model.scoreFileVersion;
    // The copy walks the staves straight through, without repeats or jumps, so each bar is met in
    // written order.
    WalkScore plain = score;
    plain.expandRepeats = false;

    auto addMarker = [&](int kind, std::u16string text, int endingBars, const WalkCursor& at) {
        if (score.markers.size() >= static_cast<std::size_t>(kMaxJumpMarkers)) return;
        for (const JumpMarker& m : score.markers) {
            // The first mark found at a position stays. Staves are read in ascending order, so on
            // a clash the lower staff number wins.
            if (m.position == at.position) return;
        }
        JumpMarker m;
        m.kind = kind;
        m.text = std::move(text);
        m.endingBars = endingBars;
        m.position = at.position;
        m.numerator = at.numerator;
        m.code = at.code;
        score.markers.push_back(std::move(m));
    };

    // Pass 1: the marker records and coda-gap barlines of every staff.
    for (int s = 1; s < staffCount; ++s) {
        PerformanceWalk walk(plain, s);
        walk.onStructureRecord = [&](const std::uint8_t* r, const WalkCursor& at) {
            // Barlines of a borrowed staff are left out here; they are found when that staff is
            // walked itself.
            if (!at.borrowing && r[0] < 0x80 && barlineStyle(r[0]) == 9) addMarker(kMarkerCoda, {}, 0, at);
        };
        for (WalkItem item = walk.next(); item.event != WalkEvent::End; item = walk.next()) {
            if (item.event != WalkEvent::Record || item.borrowed || recordKind(item.record) != SymbolKind::Text)
                continue;
            const int subtype = textSubtype(item.record);
            if (subtype != kMarkerCoda && subtype != kMarkerSegno && subtype != kMarkerEnding) continue;
            const auto available = static_cast<std::size_t>(item.length);
            int bars = 0;
            // The bar count is read only from records of this form that are long enough to hold
            // it; otherwise it stays 0, and the ending is not closed by counting bars.
            if (subtype == kMarkerEnding && (item.record[0] & 0xF8) == 0x60 && item.length > 5)
                bars = item.record[5];
            // The cursor is already past the text record, but its position still names the same
            // bar, as only barlines and breaks change it.
            addMarker(subtype, readTextRecordExpanded(item.record, available, version), bars, walk.cursor());
        }
    }
    if (score.markers.empty()) return;
    // One empty slot per staff, index 0 unused. A slot left empty after the second pass means that
    // this staff cannot jump to the marker.
    for (JumpMarker& m : score.markers) m.staffState.assign(static_cast<std::size_t>(staffCount), std::nullopt);

    // Pass 2: where each marker's bar begins in every staff.
    plain.markers = score.markers;
    for (int s = 1; s < staffCount; ++s) {
        PerformanceWalk walk(plain, s);
        walk.onEnterPosition = [&](const WalkCursor& at) {
            for (JumpMarker& m : score.markers) {
                auto& slot = m.staffState[static_cast<std::size_t>(s)];
                // The first entry counts. The whole cursor is stored, so a later jump also brings
                // back the clef, key and meter in force there.
                if (!slot && m.position == at.position) slot = at;
            }
        };
        // The items themselves are not needed; the walk is run for its callback alone.
        while (walk.next().event != WalkEvent::End) {
        }
    }
}

}  // namespace cx
