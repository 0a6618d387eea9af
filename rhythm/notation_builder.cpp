/*
 * Writes lengths on a bar's unit grid as note and rest values. rebuild() settles the unit first,
 * because the metric levels, the beat grid and both value tables are counted in it. Adding a note
 * or rest cuts its range where it crosses a metric boundary, joins some pieces again and looks up
 * the length of each piece in a table. The state sits in one process-wide instance; until
 * resetForTimeSignature() or prepare() has run, its tables are empty and a lookup gives an empty
 * sequence.
 */
#include "rhythm/notation_builder.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "rhythm/note_value_lists.h"
#include "rhythm/time_signature.h"

namespace cx {

namespace {

std::unique_ptr<CNotationBuilder> instance;

// A unit is 1/finestValue_ of a whole, so no depth makes the grid finer than thirty-seconds.
constexpr int kLargestFinestValue = 32;

bool isPowerOfTwo(std::uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

template <class Sequence>
bool pushEntry(Sequence& s, std::uint8_t code, std::uint8_t dots) {
    if (s.count >= Sequence::kCapacity) return false;
    NoteValueEntry& e = s.entries[s.count++];
    e.valueCode = code;
    e.dots = dots;
    return true;
}

template <class Sequence>
bool appendEntries(Sequence& s, const NoteValueEntry* source, std::uint32_t n) {
    // count stays within kCapacity, so the subtraction cannot wrap. With 60 of 64 slots used and
    // 10 entries offered, 4 are copied and the result is false.
    const std::uint32_t k = std::min(n, Sequence::kCapacity - s.count);
    for (std::uint32_t i = 0; i < k; ++i) s.entries[s.count + i] = source[i];
    s.count += k;
    return k == n;
}

}  // namespace

// ---------------------------------------------------------------- sequences

void NoteValueSequence::reset() {
    for (NoteValueEntry& e : entries) {
        e = emptyValueEntry();
        e.displayFlag = 2;
    }
    count = 0;
}

void NoteValueSequence::clear() {
    for (NoteValueEntry& e : entries) e = emptyValueEntry();
    count = 0;
}

bool NoteValueSequence::push(std::uint8_t code, std::uint8_t dots) { return pushEntry(*this, code, dots); }

bool NoteValueSequence::append(const NoteValueEntry* source, std::uint32_t n) {
    return appendEntries(*this, source, n);
}

void RestValueSequence::reset() {
    for (NoteValueEntry& e : entries) e = emptyValueEntry();
    count = 0;
}

bool RestValueSequence::push(std::uint8_t code, std::uint8_t dots) { return pushEntry(*this, code, dots); }

bool RestValueSequence::append(const NoteValueEntry* source, std::uint32_t n) {
    return appendEntries(*this, source, n);
}

// Each code up doubles the length: code c is 2^(c-7) of a whole, the same scale valueDuration()
// uses. Callers must test for -1 before narrowing the code to a byte.
int valueCodeForDenominator(int denominator) {
    switch (denominator) {
    case 1: return 7;
    case 2: return 6;
    case 4: return 5;
    case 8: return 4;
    case 16: return 3;
    case 32: return 2;
    case 64: return 1;
    case 128: return 0;
    default: return -1;
    }
}

bool rangeCrossesGrid(const UnitRange& range, const GridLevel& level) {
    // Only the cell holding the range's start decides. With cells of 4 units, start 2 and length 2
    // end on the boundary and do not cross, while length 3 ends at 5 and does. An empty grid, or a
    // start past the last cell, counts as not crossing.
    for (const UnitRange& cell : level.cells) {
        if (cell.start <= range.start && range.start < cell.end())
            return range.start < cell.end() && cell.end() < range.end();
    }
    return false;
}

// ---------------------------------------------------------------- builder

void CNotationBuilder::resetForTimeSignature(int numerator, int denominator) {
    // Must come before rebuild(), which reads depth_ for the doublings and the number of levels.
    // prepare() can only raise the depth, so this is where it comes down again.
    depth_ = kDefaultDepth;
    rebuild(numerator, denominator);
    needsRebuild_ = 0;
}

void CNotationBuilder::prepare(int numerator, int denominator, int depth) {
    const bool grew = depth > depth_;
    depth_ = std::max(depth_, depth);
    // A changed signature alone does not trigger a rebuild here; with the depth unchanged the old
    // grid stays. resetForTimeSignature() is the call that always takes a new signature.
    if (needsRebuild_ != 0 || grew) rebuild(numerator, denominator);
    needsRebuild_ = 0;
}

void CNotationBuilder::rebuild(int numerator, int denominator) {
    numerator_ = numerator;
    denominator_ = denominator;
    // Emptied ahead of the early returns, so a signature without a grid leaves empty tables and
    // zero units, not those of the previous metre. References obtained from noteSequence() and
    // restSequence() end here.
    levels_.clear();
    beatGrid_ = GridLevel{};
    noteSequences_.clear();
    restSequences_.clear();
    finestValue_ = 0;
    unitsPerBar_ = 0;

    const CTimeSignature ts{numerator, denominator};
    const int p = ts.preDivision();
    const int g = ts.beatGroups();
    const int b = ts.beatSubdivision();
    // A signature the metre rules do not divide has no grid: nothing can be
    // written in it.
    if (g == 0 || b == 0 || numerator <= 0 || denominator <= 0) return;

    // With g = 2, b = 2 and p = 0 in 4/4 at depth 4, x starts at 2 * 2 * 1 * 4 / 4 = 4, doublings
    // is 4 + 1 - 3 = 2, and the finest value becomes 16.
    double x = static_cast<double>(b) * g * (p != 0 ? p : 1) * denominator / numerator;
    const int doublings = depth_ + (p == 0 ? 1 : 0) - 3;
    // The test admits x = 32, which then doubles to 64; the min below brings it back to 32.
    for (int i = 0; i < doublings && x <= kLargestFinestValue; ++i) x *= 2.0;
    finestValue_ = std::min(static_cast<int>(x), kLargestFinestValue);
    // The division comes first and is an integer one: finest value 16 in 6/8 gives 16 / 8 * 6 = 12
    // units. A finest value coarser than the denominator gives 0, and nothing more is built.
    unitsPerBar_ = static_cast<std::uint32_t>(finestValue_ / denominator * numerator);
    if (unitsPerBar_ == 0) return;

    buildLevels(g, b);
    buildBeatGrid(numerator, denominator);
    buildNoteTable();
    buildRestTable(ts.isCompound());
}

// Levels run from coarse to fine: the whole bar, g groups, g * b subdivisions, then twice as many
// cells each time. For 16 units with g = 2, b = 2 and depth 4 the cells are 16, 8, 4, 2 and 1
// units long.
void CNotationBuilder::buildLevels(int g, int b) {
    std::int64_t count = 1;
    for (int i = 1; i <= depth_ + 1 && static_cast<int>(levels_.size()) < kMaxLevels; ++i) {
        if (i == 2)
            count = g;
        else if (i == 3)
            count = static_cast<std::int64_t>(g) * b;
        else if (i >= 4)
            count *= 2;
        const std::int64_t cell = static_cast<std::int64_t>(unitsPerBar_) / count;
        // A level finer than one unit would hold no cells.
        if (cell <= 0) break;
        GridLevel level;
        level.cellLength = static_cast<std::int32_t>(cell);
        for (std::int64_t k = 0; k < count; ++k)
            level.cells.push_back({static_cast<std::uint32_t>(k * cell), static_cast<std::uint32_t>(cell)});
        levels_.push_back(std::move(level));
    }
    // Each level's minLength is the next one's cellLength, so the ranges join without overlap.
    // With cells 16, 8 and 4 the first level owns 8 to 15 and the second 4 to 7. A full bar
    // belongs to no level, and levelHolding() answers null for it.
    for (std::size_t i = 0; i < levels_.size(); ++i) {
        levels_[i].maxLength = levels_[i].cellLength;
        levels_[i].minLength = i + 1 < levels_.size() ? levels_[i + 1].cellLength : 0;
    }
}

// Numerators divisible by 3, except 3 itself, group three denominator values into one beat. In 6/8
// with finest value 16 the beat is 0.5 * 3 = 1.5 quarters, which is 1.5 * 16 / 4 = 6 units, two to
// the bar of 12. The lower bound of 1 keeps the division below from dividing by zero.
void CNotationBuilder::buildBeatGrid(int numerator, int denominator) {
    double beat = 4.0 / denominator;
    if (numerator != 3 && numerator % 3 == 0) beat *= 3.0;
    const std::int32_t length = std::max(1, static_cast<int>(beat * finestValue_ / 4.0));
    beatGrid_.cellLength = length;
    const std::uint32_t beats = unitsPerBar_ / static_cast<std::uint32_t>(length);
    for (std::uint32_t k = 0; k < beats; ++k)
        beatGrid_.cells.push_back({k * static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(length)});
}

bool CNotationBuilder::dotsFor(std::uint32_t n, int& dots) const {
    if (n == 0 || n > unitsPerBar_) return false;
    // One, two and three dots make a value 3, 7 or 15 times a power of two. 12 is 3 * 4, so one
    // dot; 14 is 7 * 2, so two dots; 5 fits none of them.
    static constexpr std::uint32_t kFactors[3] = {3, 7, 15};
    for (int d = 0; d < 3; ++d) {
        const std::uint32_t f = kFactors[d];
        if (n % f == 0 && isPowerOfTwo(n / f)) {
            dots = d + 1;
            return true;
        }
    }
    return false;
}

// A length that divides the finest value needs no dots: 4 units of 16 give denominator 4.
// Otherwise the undotted base is recovered from the dotted length: for 12 the factor is 3, the
// base (12 + 4) / 2 = 8, so a half with one dot. A length with no value code adds nothing.
template <class Sequence>
void CNotationBuilder::pushValueOfLength(Sequence& s, std::uint32_t length) const {
    int dots = 0;
    if (length > 0 && static_cast<std::uint32_t>(finestValue_) % length == 0) {
        const int code = valueCodeForDenominator(finestValue_ / static_cast<int>(length));
        if (code >= 0) s.push(static_cast<std::uint8_t>(code), 0);
    } else if (dotsFor(length, dots)) {
        const std::uint32_t factor = dots == 1 ? 3 : dots == 2 ? 7 : 15;
        const std::uint32_t base = (length + length / factor) / 2;
        const int code = base > 0 ? valueCodeForDenominator(finestValue_ / static_cast<int>(base)) : -1;
        if (code >= 0) s.push(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(dots));
    }
}

template <class Sequence>
bool CNotationBuilder::pushSingleValue(Sequence& s, std::uint32_t length) const {
    int dots = 0;
    // length must not be 0 here, as it is the divisor; the table builders start at 1.
    const bool single = static_cast<std::uint32_t>(finestValue_) % length == 0 || dotsFor(length, dots);
    if (single) pushValueOfLength(s, length);
    return single;
}

// Takes the longest single value below the remainder until the remainder is a single value itself.
// With finest value 16, 5 becomes 4 + 1 and 13 becomes a dotted 12 + 1.
template <class Sequence>
void CNotationBuilder::fillGreedy(std::map<std::uint32_t, Sequence>& table, Sequence& work, std::uint32_t n) const {
    std::uint32_t r = n;
    while (r > 0) {
        if (pushSingleValue(work, r)) break;
        std::uint32_t j = r - 1;
        for (; j >= 1; --j) {
            const auto it = table.find(j);
            // Combinations are stored in the same table as the pass goes on, so the count test is
            // needed to skip them. For 11, the entries of 10 and 9 hold two values each; the
            // search goes on to 8 and leaves 3, a dotted value.
            if (it != table.end() && it->second.count < 2) break;
        }
        if (j == 0) break;
        pushValueOfLength(work, j);
        r -= j;
    }
}

// A whole is as long as finest units, so 20 units at finest value 16 are one whole plus the entry
// for 4. That entry must already be in the table, which is why lengths above finest are filled
// last.
template <class Sequence>
void CNotationBuilder::fillBeyondFinest(std::map<std::uint32_t, Sequence>& table, Sequence& work,
                                        std::uint32_t n) const {
    const std::uint32_t finest = static_cast<std::uint32_t>(finestValue_);
    // The small addend keeps truncation from losing a whole when the quotient falls a hair short
    // of an integer. It is far below 1/32, the smallest true gap to the next one.
    const auto wholes = static_cast<std::uint32_t>(static_cast<double>(n) / finest + 0.0001);
    for (std::uint32_t i = 0; i < wholes; ++i) work.push(kWholeValueCode, 0);
    const std::uint32_t rest = n % finest;
    if (rest != 0) {
        const auto it = table.find(rest);
        if (it != table.end()) work.append(it->second.entries, it->second.count);
    }
}

void CNotationBuilder::buildNoteTable() {
    const std::uint32_t finest = static_cast<std::uint32_t>(finestValue_);
    const std::uint32_t firstPassEnd = std::min(unitsPerBar_, finest);
    NoteValueSequence work;
    work.reset();
    noteSequences_[0] = work;
    // The working sequence is cleared after each stored key from key 1 on,
    // so only keys 0 and 1 keep the display flag of a reset sequence.
    for (std::uint32_t n = 1; n <= firstPassEnd; ++n) {
        if (!pushSingleValue(work, n)) continue;
        noteSequences_[n] = work;
        work.clear();
    }
    // Runs after all single values are stored, because fillGreedy() searches the table for them;
    // filling both kinds in one pass would also leave shorter combinations in place of singles not
    // yet reached.
    for (std::uint32_t n = 1; n <= firstPassEnd; ++n) {
        if (noteSequences_.count(n) != 0) continue;
        fillGreedy(noteSequences_, work, n);
        noteSequences_[n] = work;
        work.clear();
    }
    for (std::uint32_t n = finest + 1; n <= unitsPerBar_; ++n) {
        fillBeyondFinest(noteSequences_, work, n);
        noteSequences_[n] = work;
        work.clear();
    }
}

void CNotationBuilder::buildRestTable(bool compound) {
    const std::uint32_t finest = static_cast<std::uint32_t>(finestValue_);
    const std::uint32_t firstPassEnd = std::min(unitsPerBar_, finest);
    RestValueSequence work;
    // Key 0 holds one undotted value for the bar, not an empty sequence as in the note table. A
    // bar of 12 units at finest value 16 gives 16 / 12 = 1, a whole; one of 24 gives 0, and no
    // value is stored.
    const int barCode = valueCodeForDenominator(finestValue_ / static_cast<int>(unitsPerBar_));
    if (barCode >= 0) work.push(static_cast<std::uint8_t>(barCode), 0);
    restSequences_[0] = work;
    work.reset();
    // Compound metres allow dotted rests and use the same two passes as notes.
    if (compound) {
        for (std::uint32_t n = 1; n <= firstPassEnd; ++n) {
            if (!pushSingleValue(work, n)) continue;
            restSequences_[n] = work;
            work.reset();
        }
        for (std::uint32_t n = 1; n <= firstPassEnd; ++n) {
            if (restSequences_.count(n) != 0) continue;
            fillGreedy(restSequences_, work, n);
            restSequences_[n] = work;
            work.reset();
        }
    } else {
        for (std::uint32_t n = 1; n <= firstPassEnd; ++n) {
            // A full bar of rest is written as a whole even when the bar is shorter, such as 12
            // units of 16.
            if (n == unitsPerBar_) {
                work.push(kWholeValueCode, 0);
            } else {
                // Powers of two from the largest down until the remainder
                // divides the finest value; never dotted.
                std::uint32_t g = n;
                // At finest value 16, 7 becomes 4 + 2 + 1, where a note would be one double-dotted
                // value. h stays strictly below g, so g never reaches 0 and the modulo stays
                // valid.
                while (finest % g != 0) {
                    std::uint32_t h = 1;
                    while (h * 2 < g) h *= 2;
                    pushValueOfLength(work, h);
                    g -= h;
                }
                pushValueOfLength(work, g);
            }
            restSequences_[n] = work;
            work.reset();
        }
    }
    for (std::uint32_t n = finest + 1; n <= unitsPerBar_; ++n) {
        fillBeyondFinest(restSequences_, work, n);
        restSequences_[n] = work;
        work.reset();
    }
}

// A lookup may insert, so it is not const. Inserting into a std::map leaves earlier references
// valid; they last until the next rebuild.
const NoteValueSequence& CNotationBuilder::noteSequence(std::uint32_t length) {
    auto it = noteSequences_.find(length);
    if (it == noteSequences_.end()) it = noteSequences_.emplace(length, NoteValueSequence{}).first;
    return it->second;
}

const RestValueSequence& CNotationBuilder::restSequence(std::uint32_t length) {
    auto it = restSequences_.find(length);
    if (it == restSequences_.end()) it = restSequences_.emplace(length, RestValueSequence{}).first;
    return it->second;
}

NoteValueSequence CNotationBuilder::noteValuesFor(std::uint32_t length) {
    // The zero test also prevents an endless loop, since subtracting 0 would never shorten the
    // rest.
    if (length <= unitsPerBar_ || unitsPerBar_ == 0) return noteSequence(length);
    NoteValueSequence out;
    std::uint32_t rest = length;
    while (rest > unitsPerBar_) {
        const NoteValueSequence& bar = noteSequence(unitsPerBar_);
        out.append(bar.entries, bar.count);
        rest -= unitsPerBar_;
    }
    const NoteValueSequence& last = noteSequence(rest);
    out.append(last.entries, last.count);
    return out;
}

RestValueSequence CNotationBuilder::restValuesFor(std::uint32_t length) {
    if (length <= unitsPerBar_ || unitsPerBar_ == 0) return restSequence(length);
    RestValueSequence out;
    std::uint32_t rest = length;
    // The strict comparison leaves 1 to a full bar for the last lookup, never 0. For 32 units in a
    // bar of 16, one bar is appended here and one below; a remainder of 0 would fetch the bar
    // value kept under key 0.
    while (rest > unitsPerBar_) {
        const RestValueSequence& bar = restSequence(unitsPerBar_);
        out.append(bar.entries, bar.count);
        rest -= unitsPerBar_;
    }
    const RestValueSequence& last = restSequence(rest);
    out.append(last.entries, last.count);
    return out;
}

const GridLevel* CNotationBuilder::levelHolding(std::int64_t length) const {
    for (const GridLevel& level : levels_)
        if (level.minLength <= length && length < level.maxLength) return &level;
    return nullptr;
}

// Goes from coarse to fine and settles a piece once it equals a cell. In a 16-unit bar with cells
// 16, 8, 4, 2 and 1, the range from 2 to 10 is cut at 8; the part from 2 to 8 is then cut at 4,
// giving 2 + 4 + 2 units.
std::vector<UnitRange> CNotationBuilder::splitIntoPieces(const UnitRange& range, bool& split) const {
    std::vector<UnitRange> pending{range};
    std::vector<UnitRange> result;
    for (const GridLevel& level : levels_) {
        if (pending.empty()) break;
        std::vector<UnitRange> next;
        for (UnitRange r : pending) {
            bool final = false;
            for (const UnitRange& cell : level.cells) {
                if (r == cell) {
                    result.push_back(r);
                    final = true;
                    break;
                }
                if (cell.start <= r.start && r.start < cell.end() && cell.end() < r.end()) {
                    const UnitRange head{r.start, cell.end() - r.start};
                    if (head == cell)
                        result.push_back(head);
                    else
                        next.push_back(head);
                    // The remainder goes on against the following cells of this level, so one
                    // range can be cut several times in one pass.
                    r = {cell.end(), r.end() - cell.end()};
                }
            }
            if (!final) next.push_back(r);
        }
        pending = std::move(next);
    }
    // Whatever no level resolved stays a piece of its own.
    for (const UnitRange& r : pending)
        if (!r.empty()) result.push_back(r);
    split = result.size() >= 2;
    // Pieces were collected level by level, not in time order, and the merges below need
    // neighbours side by side.
    if (split)
        std::stable_sort(result.begin(), result.end(),
                         [](const UnitRange& a, const UnitRange& b) { return a.end() < b.end(); });
    return result;
}

// Puts pieces back together that one dotted value can write. In a 16-unit bar, 8 + 4 from the
// start joins to 12. Pieces of 4 and 2 from unit 4 stay apart, as the joined 6 would cross the
// 8-unit boundary.
void CNotationBuilder::mergeDottedRun(std::vector<UnitRange>& pieces) const {
    if (pieces.size() < 2) return;
    std::size_t first = 0;
    for (; first + 1 < pieces.size(); ++first)
        if (pieces[first + 1].length * 2 == pieces[first].length) break;
    if (first + 1 >= pieces.size()) return;
    std::size_t last = first + 1;
    while (last + 1 < pieces.size() && pieces[last + 1].length * 2 == pieces[last].length) ++last;
    // For each start the longest stretch is tried first, and one merge ends the search. Only the
    // first run of halving lengths is considered.
    for (std::size_t s = first; s < last; ++s) {
        for (std::size_t e = last; e > s; --e) {
            const UnitRange stretch{pieces[s].start, pieces[e].end() - pieces[s].start};
            const GridLevel* level = levelHolding(stretch.length);
            if (level == nullptr || rangeCrossesGrid(stretch, *level)) continue;
            pieces[s] = stretch;
            pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(s) + 1,
                         pieces.begin() + static_cast<std::ptrdiff_t>(e) + 1);
            return;
        }
    }
}

// Joins short pairs only inside one beat: with beats of 4 units, single units at 1 and 2 join,
// those at 3 and 4 do not. A refused pair does not stop the search for a later one.
void CNotationBuilder::mergeEqualPair(std::vector<UnitRange>& pieces) const {
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        if (pieces[i].length != pieces[i + 1].length) continue;
        const UnitRange joined{pieces[i].start, pieces[i + 1].end() - pieces[i].start};
        bool allowed;
        if (static_cast<std::int64_t>(joined.length) >= beatGrid_.cellLength) {
            // The added 1 lifts a length just below a level's maxLength to the next coarser level.
            // No level, as for a joined full bar, means allowed here, whereas mergeDottedRun()
            // refuses.
            const GridLevel* level = levelHolding(static_cast<std::int64_t>(joined.length) + 1);
            allowed = level == nullptr || !rangeCrossesGrid(joined, *level);
        } else {
            allowed = !rangeCrossesGrid(joined, beatGrid_);
        }
        if (!allowed) continue;
        pieces[i] = joined;
        pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return;
    }
}

void CNotationBuilder::addNoteValues(INote& note) {
    bool split = false;
    std::vector<UnitRange> pieces = splitIntoPieces(note.position, split);
    if (!split) {
        const NoteValueSequence& s = noteSequence(note.position.length);
        note.appendValues(s.entries, s.count, note.position);
        return;
    }
    // Dotted runs go first, so a piece they absorb can no longer take part in an equal pair.
    mergeDottedRun(pieces);
    mergeEqualPair(pieces);
    for (const UnitRange& piece : pieces) {
        const NoteValueSequence& s = noteSequence(piece.length);
        note.appendValues(s.entries, s.count, piece);
    }
}

void CNotationBuilder::addRestValues(IRest& rest) {
    bool split = false;
    std::vector<UnitRange> pieces = splitIntoPieces(rest.position, split);
    if (!split) {
        const RestValueSequence& s = restSequence(rest.position.length);
        rest.appendValues(s.entries, s.count);
        return;
    }
    // Rests have no merging of equal pairs, and in simple metres the table still writes a joined
    // length without dots.
    mergeDottedRun(pieces);
    for (const UnitRange& piece : pieces) {
        const RestValueSequence& s = restSequence(piece.length);
        rest.appendValues(s.entries, s.count);
    }
}

bool CNotationBuilder::isWithinBeat(const UnitRange& a, const UnitRange& b) const {
    // Taking a.start as the least end keeps the unsigned length from wrapping when b ends before a
    // starts.
    const std::uint32_t end = std::max(b.end(), a.start);
    return !rangeCrossesGrid({a.start, end - a.start}, beatGrid_);
}

int CNotationBuilder::beamNotes(INote& a, INote& b) const {
    // Without this test valueCount - 1 would wrap for an empty note.
    if (a.valueCount == 0 || b.valueCount == 0) return 1;
    if (a.lastIsTuplet() || isWithinBeat(a.lastValuePosition(), b.firstValuePosition())) {
        a.addOutgoingBeam(a.valueCount - 1);
        b.addIncomingBeam(0);
    }
    return 1;
}

// Pointers from getNotationBuilder() are dangling after this. The next call creates a builder at
// the default depth with no grid, which needs prepare() or resetForTimeSignature() again.
void CNotationBuilder::deleteInstance() { instance.reset(); }

CNotationBuilder* getNotationBuilder() {
    if (!instance) instance.reset(new (std::nothrow) CNotationBuilder());
    return instance.get();
}

}  // namespace cx
