/*
 * Lays every short note pattern on a small grid over each distinct kind of metric node, lets the
 * rhythm search solve it, and keeps the answer as bytes only if decoding those bytes gives the
 * same solution back. buildCacheFile drives the work: it runs buildTreeEntries once for each level
 * count it meets and hands the results to assembleCacheFile, which sorts them by key and writes
 * the header. Node pointers handed around here point into a tree owned by the caller, so they are
 * valid only while its root lives.
 */
#include "tools/rhythm_cache/solution_cache_builder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>

#include "rhythm/cached_solutions.h"
#include "rhythm/event_list.h"
#include "rhythm/rhythm_input.h"
#include "rhythm/rhythm_search.h"
#include "rhythm/rhythm_solution.h"
#include "rhythm/tolerant_time.h"

namespace cx::rhythmcache {

namespace {

// Durations go through CTolerantTime because the same kind of node can be reached by different
// divisions whose rounding differs; an exact comparison would split one kind into several.
bool sameKind(CMetricNode& node, int level, float duration, int tupletLevel) {
    return node.level == level && node.tupletLevel() == tupletLevel &&
           CTolerantTime(static_cast<float>(node.duration())).isEqual(duration);
}

// Visits the nodes of the tree down to the deepest level a lookup may
// concern, expanding leaves on the way; stops when visit returns true.
bool walkLookupLevels(CMetricNode& node, int deepest, const std::function<bool(CMetricNode&)>& visit) {
    if (visit(node)) return true;
    // The depth is tested before the expansion, so the walk creates no nodes below the deepest
    // level asked for.
    if (node.level + 1 > deepest) return false;
    // Must come before the loop: a leaf has no children to go through until it is expanded.
    node.expandIfLeaf();
    for (auto& [parts, list] : node.children)
        for (int i = 0; i < list.count; ++i)
            if (walkLookupLevels(list[i], deepest, visit)) return true;
    return false;
}

// Writes the bit pattern low byte first whatever the host's byte order: 1.0f is 0x3F800000 and
// goes out as 00 00 80 3F.
void putFloat(std::vector<std::uint8_t>& out, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// The note index and kind of each event of a hypothesis, ordered.
std::vector<std::pair<std::uint32_t, int>> eventsOf(const CHypothesis& h) {
    std::vector<std::pair<std::uint32_t, int>> out;
    for (const CEvent* e : h.events.events) out.emplace_back(e->noteIndex, e->isNoteStart());
    // Sorting makes the comparison in sameSolution independent of the order in which the events
    // are held.
    std::sort(out.begin(), out.end());
    return out;
}

// Whether two solutions place the same events on the same nodes.
bool sameSolution(const CRhythmSolution& a, const CRhythmSolution& b) {
    // Equal sizes are settled first because the loop moves j along with i and tests only i against
    // its end. Nodes are compared by address, so both solutions must lie on the same tree.
    if (a.hypotheses.size() != b.hypotheses.size()) return false;
    auto j = b.hypotheses.begin();
    for (auto i = a.hypotheses.begin(); i != a.hypotheses.end(); ++i, ++j)
        if (i->node != j->node || eventsOf(*i) != eventsOf(*j)) return false;
    return true;
}

// Costs equal but for the rounding of their sums.
bool sameCost(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

// The stored form of a solution found for h: a count byte and 7 bytes an
// item. False when an item would need other than one or two events.
bool encodeSolution(const CRhythmSolution& solution, const CHypothesis& h, std::vector<std::uint8_t>& out) {
    // The count has to fit in one byte. After any false return, out may hold part of an item, so
    // the caller must drop the whole entry.
    if (solution.hypotheses.empty() || solution.hypotheses.size() > 255) return false;
    // Events are stored by the rank of their note within h instead of its note index. The binary
    // search below relies on these ordinals being in ascending order.
    const std::vector<std::uint32_t> ordinals = noteOrdinalMap(h);
    out.push_back(static_cast<std::uint8_t>(solution.hypotheses.size()));
    for (const CHypothesis& part : solution.hypotheses) {
        const std::size_t events = part.events.size();
        if (events < 1 || events > 2) return false;
        const int level = part.node->level;
        const int tuplet = part.node->tupletLevel();
        if (level > 15 || tuplet > 7) return false;
        // Bits 0 to 3 hold the level, bit 4 says that a tuplet level is present and bits 5 to 7
        // hold it. Level 2 with tuplet level 1 gives 0x32; level 2 with none (-1) gives 0x02.
        out.push_back(static_cast<std::uint8_t>(level | (tuplet >= 0 ? 0x10 | (tuplet << 5) : 0)));
        // The position is relative to the node of h, so the stored item does not depend on where
        // in the bar that node lies.
        putFloat(out, static_cast<float>(part.node->position() - h.node->position()));
        // The second byte stays 0 when the item has one event. A real second event has bit 7 set,
        // so even the end of note 0 is stored as 0x80 and cannot be taken for an absent one.
        std::uint8_t bytes[2] = {0, 0};
        int k = 0;
        for (const CEvent* e : part.events.events) {
            const auto at = std::lower_bound(ordinals.begin(), ordinals.end(), e->noteIndex);
            const auto ordinal = static_cast<std::uint8_t>(at - ordinals.begin());
            // Only six bits are left for the ordinal, as bit 6 marks a start and bit 7 the second
            // event.
            if (ordinal >= 64) return false;
            bytes[k] = static_cast<std::uint8_t>(ordinal | (e->isNoteStart() ? 0x40 : 0) | (k == 1 ? 0x80 : 0));
            ++k;
        }
        out.push_back(bytes[0]);
        out.push_back(bytes[1]);
    }
    return true;
}

}  // namespace

// Works depth first: each line reached is a rhythm of its own and also the beginning of longer
// ones. With one cell, step 1 and two events allowed, the result is {0,1}, {0,2} and {-1,1}. The
// empty rhythm is not produced.
std::vector<std::vector<NoteSpan>> rhythmsOnGrid(int cells, int step, std::size_t maxEvents) {
    std::vector<std::vector<NoteSpan>> out;
    const int units = cells * step;
    std::vector<NoteSpan> line;
    // Notes from boundary `from` on; events counts the starts and ends so far.
    std::function<void(int, std::size_t)> extend = [&](int from, std::size_t events) {
        // Tested before the line is stored, since the caller has already added a note that may
        // have gone past the limit.
        if (events > maxEvents) return;
        if (events > 0) out.push_back(line);
        for (int s = from; s < cells; ++s) {
            for (int e = s + 1; e <= cells; ++e) {
                // All depths of the recursion share this one line, so each push needs its pop
                // before the next candidate is tried.
                line.push_back({s * step, e * step});
                extend(e, events + 2);
                line.pop_back();
            }
            // The last note, going on after the node.
            line.push_back({s * step, units + 1});
            // Such a note has only its start inside the node, so it counts as one event. There is
            // no recursion from here because no later note can follow it within the node.
            if (events + 1 <= maxEvents) out.push_back(line);
            line.pop_back();
        }
    };
    extend(0, 0);
    // A first note that comes from before the node.
    for (int e = 1; e <= cells; ++e) {
        line.push_back({-1, e * step});
        // One event is already used: the end of the incoming note, whose start lies outside.
        extend(e, 1);
        line.pop_back();
    }
    return out;
}

// For 16 units step 1 would leave 16 cells, so step 2 with 8 cells is returned. For positive units
// the loop ends at the latest with step equal to units, one cell; the last return serves only zero
// or negative units.
int cellStep(int units) {
    for (int step = 1; step <= units; ++step)
        if (units % step == 0 && units / step <= kMaxCells) return step;
    return 1;
}

bool isCachedNode(CMetricNode& node) {
    return node.getUnitsInNode() <= CCachedSolutions::kMaxUnits && node.level < node.getLevelCount() - 1;
}

std::vector<CMetricNode*> cachedNodeKinds(CMetricNode& root) {
    std::vector<CMetricNode*> kinds;
    // The same level bound as in isCachedNode: with a level count of 5, levels 0 to 3 qualify. A
    // count below 2 leaves nothing to walk.
    const int deepest = root.getLevelCount() - 2;
    if (deepest < 0) return kinds;
    // The visitor returns false on every path, so the walk covers the whole range of levels and
    // the first node of each kind stays its representative.
    walkLookupLevels(root, deepest, [&](CMetricNode& node) {
        if (!isCachedNode(node)) return false;
        for (CMetricNode* k : kinds)
            if (sameKind(node, k->level, static_cast<float>(k->duration()), k->tupletLevel())) return false;
        kinds.push_back(&node);
        return false;
    });
    return kinds;
}

CMetricNode* findNodeOfKind(CMetricNode& root, int level, float duration, int tupletLevel) {
    CMetricNode* found = nullptr;
    // The wanted level also limits the walk, which ends at the first match because the visitor
    // then returns true.
    walkLookupLevels(root, level, [&](CMetricNode& node) {
        if (!sameKind(node, level, duration, tupletLevel)) return false;
        found = &node;
        return true;
    });
    return found;
}

int resolutionForLevelCount(const CTimeSignature& ts, int levelCount) {
    // The resolutions are tried in ascending order, so the smallest one with this level count is
    // returned.
    for (const int resolution : kResolutions)
        if (metricLevelCount(ts, resolution) == levelCount) return resolution;
    return 0;
}

CanonicalHypothesis::CanonicalHypothesis(CMetricNode& node, const std::vector<NoteSpan>& notes) {
    const CTimeSpan bar(0.0f, kCanonicalBar);
    // Position and duration are fractions of the bar. A node at 0.25 lasting 0.25 with 4 units
    // runs from 0.6 to 1.2 s, a unit being 0.15 s; the note {-1,2} then sounds from 0.45 to 0.9 s.
    const auto start = static_cast<float>(node.position() * kCanonicalBar);
    const auto end = static_cast<float>((node.position() + node.duration()) * kCanonicalBar);
    const int units = node.getUnitsInNode();
    const double unit = (static_cast<double>(end) - start) / units;
    pairs_.reserve(notes.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const double s = start + notes[i].start * unit;
        const double e = start + notes[i].end * unit;
        pairs_.emplace_back(s, e, static_cast<std::uint32_t>(i));
    }
    CEventList list;
    // The pairs are complete before the list is built and stay untouched afterwards, because the
    // hypothesis goes on referring to them. This is also why they are a member and why the class
    // cannot be copied.
    list.build(pairs_, CTimeSpan(start, end));
    hypothesis_ = std::make_unique<CHypothesis>(list, &node, bar);
}

bool rhythmFromKey(const std::uint8_t* key, int units, std::vector<NoteSpan>& notes) {
    // Lies outside the range of a signed byte, so no position read from a key can be mistaken for
    // it.
    constexpr int kUnset = -1000;
    notes.clear();
    const int n = key[6];
    for (int i = 0; i < n; ++i) {
        // The event count is at offset 6 and two bytes follow for each event: ordinal with start
        // flag, then signed position. The single event 0x40, 6 in a node of 8 units is a start
        // without an end and becomes {6,9}.
        const std::uint8_t b = key[7 + 2 * i];
        const int position = static_cast<std::int8_t>(key[8 + 2 * i]);
        const std::size_t ordinal = b & 0x3F;
        // Ordinals may arrive in any order. One that is skipped leaves an entry with both ends
        // unset, which the second loop refuses.
        if (notes.size() <= ordinal) notes.resize(ordinal + 1, {kUnset, kUnset});
        int& slot = (b & 0x40) != 0 ? notes[ordinal].start : notes[ordinal].end;
        if (slot != kUnset) return false;
        slot = position;
    }
    for (NoteSpan& note : notes) {
        if (note.start == kUnset && note.end == kUnset) return false;
        if (note.start == kUnset) note.start = -1;
        if (note.end == kUnset) note.end = units + 1;
        if (note.start >= note.end) return false;
    }
    return true;
}

TreeEntries buildTreeEntries(const CTimeSignature& ts, int resolution, BuildStatistics* statistics) {
    BuildStatistics local;
    // Counters are added to, not reset, so one object can gather the figures of several trees. A
    // null pointer sends them to the local object.
    BuildStatistics& stats = statistics ? *statistics : local;
    TreeEntries tree;
    CMetricNode root(ts, resolution);
    tree.levelCount = root.getLevelCount();
    // A key holds level counts up to 7.
    if (tree.levelCount > 7) return tree;
    for (CMetricNode* node : cachedNodeKinds(root)) {
        const int units = node->getUnitsInNode();
        const int step = cellStep(units);
        for (const std::vector<NoteSpan>& rhythm : rhythmsOnGrid(units / step, step, CCachedSolutions::kMaxEvents)) {
            // Each rhythm counted here ends in exactly one of the other three counters.
            ++stats.rhythms;
            CanonicalHypothesis canonical(*node, rhythm);
            CHypothesis& h = canonical.hypothesis();
            CSolutionSlot slot;
            CRhythmSearch search(slot, kCanonicalBlockDuration);
            int gaveUp = 0;
            search.run(h, gaveUp);
            if (!slot.hasSolution()) {
                ++stats.unsolved;
                continue;
            }
            // A rhythm the search resolves at once gains nothing from a lookup.
            if (search.stepsTaken() <= 1) {
                ++stats.immediate;
                continue;
            }
            const CRhythmInput input(h, noteOrdinalMap(h));
            // Seven leading bytes and two for each event, so three events need 13. encodeKey has
            // to report exactly this length for the entry to be kept.
            std::vector<std::uint8_t> entry(7 + 2 * input.events.size());
            if (input.encodeKey(entry.data(), entry.size()) != static_cast<int>(entry.size())) {
                ++stats.unsolved;
                continue;
            }
            // The number of solutions stored under the key, here one.
            entry.push_back(1);
            // Kept as an offset, not a pointer, because encoding appends to the vector and may
            // move its storage.
            const std::size_t solutionAt = entry.size();
            if (!encodeSolution(slot.chosen(), h, entry)) {
                ++stats.unsolved;
                continue;
            }
            // Only what places back exactly as found, at the same cost, is
            // stored.
            CCachedSolution stored;
            CRhythmSolution placed;
            // The order matters: decoding fills stored, scoring it fills placed, and only then can
            // placed be compared with the search's choice.
            if (!stored.decode(entry.data() + solutionAt, entry.size() - solutionAt) ||
                stored.score(h, &placed) < 0.0 || !sameSolution(placed, slot.chosen()) ||
                !sameCost(placed.mean, slot.chosen().mean)) {
                ++stats.unsolved;
                continue;
            }
            tree.entries.push_back(std::move(entry));
            ++stats.entries;
        }
    }
    return tree;
}

std::vector<std::uint8_t> assembleCacheFile(std::vector<const TreeEntries*> trees) {
    // Holds pointers into the trees, which must stay alive and unchanged until the bytes are
    // copied into out.
    std::vector<const std::vector<std::uint8_t>*> entries;
    for (const TreeEntries* tree : trees)
        for (const std::vector<std::uint8_t>& e : tree->entries) entries.push_back(&e);
    // A stable sort keeps equal keys in the order of the trees given, which decides which of them
    // survives the removal below.
    std::stable_sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
        return compareRhythmKeys(a->data(), b->data()) < 0;
    });
    // Keys that compare equal would make the lookup ambiguous: the first stays.
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const auto* a, const auto* b) { return compareRhythmKeys(a->data(), b->data()) == 0; }),
                  entries.end());
    std::vector<std::uint8_t> out(4 + CCachedSolutions::kImageHeader);
    for (const auto* e : entries) out.insert(out.end(), e->begin(), e->end());
    const auto putUint32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // The length includes its own four bytes. The header was left zeroed when out was created and
    // is filled in once the entries are in place.
    putUint32(0, static_cast<std::uint32_t>(out.size()));
    out[4] = CCachedSolutions::kVersion;
    putUint32(5, static_cast<std::uint32_t>(entries.size()));
    return out;
}

std::vector<std::uint8_t> buildCacheFile(const CTimeSignature& ts, BuildStatistics* statistics) {
    std::vector<TreeEntries> trees;
    for (const int resolution : kResolutions) {
        const int levelCount = metricLevelCount(ts, resolution);
        // With fewer than two levels no node can pass isCachedNode, so building the tree would
        // give no entries.
        if (levelCount < 2) continue;
        const bool known = std::any_of(trees.begin(), trees.end(),
                                       [&](const TreeEntries& t) { return t.levelCount == levelCount; });
        if (!known) trees.push_back(buildTreeEntries(ts, resolution, statistics));
    }
    std::vector<const TreeEntries*> refs;
    // Pointers are taken only after the last push_back, since a growing vector would move the
    // trees and leave them dangling.
    for (const TreeEntries& t : trees) refs.push_back(&t);
    return assembleCacheFile(refs);
}

}  // namespace cx::rhythmcache
