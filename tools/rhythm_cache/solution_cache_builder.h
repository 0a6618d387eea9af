// Builds the files of precomputed rhythm solutions from the program's own
// solution search. For every time signature and every metric tree the bar
// fit can build (finest note values 2 to 32), each node that a lookup may
// concern (at most 16 finest units, above the last two levels) is given
// every single-line rhythm of notes and rests on a grid of at most nine
// cells (its finest units, or pairs of them in a node of 16); the search
// solves each on a bar of kCanonicalBar seconds and the best solution is
// stored under the key of its input. A note that starts before the node or
// ends after it does so by one finest unit.
//
// The same canonical hypotheses serve the tests, which compare every stored
// solution with a fresh search.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "rhythm/hypothesis.h"
#include "rhythm/metric_node.h"
#include "rhythm/note_events.h"
#include "rhythm/time_signature.h"

namespace cx::rhythmcache {

// The bar the canonical hypotheses lie in, seconds.
constexpr float kCanonicalBar = 2.4f;
// The block duration of the track the searches run on (events closer than
// half a block coincide).
constexpr double kCanonicalBlockDuration = 1024.0 / 44100.0;
// The finest note values the bar fit searches with.
constexpr int kResolutions[] = {2, 4, 8, 16, 32};
// Cells of the grid a node's rhythms are laid on.
constexpr int kMaxCells = 9;

// One note of a rhythm, in finest units of its node: a start of -1 comes
// from before the node, an end of units + 1 goes on after it.
struct NoteSpan {
    int start = 0;
    int end = 0;
};

// Every single-line rhythm of cells cells (a cell of step units), with at
// most maxEvents note starts and ends inside the node.
std::vector<std::vector<NoteSpan>> rhythmsOnGrid(int cells, int step, std::size_t maxEvents);

// The cell step for a node of units finest units: the smallest divisor of
// units that leaves at most kMaxCells cells.
int cellStep(int units);

// Whether a lookup may concern the node (units, level against the level
// count).
bool isCachedNode(CMetricNode& node);

// The first node of each kind (level, duration, tuplet level) the lookups
// may concern, in a walk of the tree from its root.
std::vector<CMetricNode*> cachedNodeKinds(CMetricNode& root);

// The first node of the tree with this level, duration and tuplet level
// (-1 for none), expanding leaves on the way; null when there is none.
CMetricNode* findNodeOfKind(CMetricNode& root, int level, float duration, int tupletLevel);

// A resolution among kResolutions whose tree has this level count for the
// signature; 0 when none has.
int resolutionForLevelCount(const CTimeSignature& timeSignature, int levelCount);

// A hypothesis on a node of a bar [0, kCanonicalBar] holding the events of a
// rhythm; note i of the rhythm is note index i. It refers to the node and
// to its own event pairs.
class CanonicalHypothesis {
public:
    CanonicalHypothesis(CMetricNode& node, const std::vector<NoteSpan>& notes);
    CanonicalHypothesis(const CanonicalHypothesis&) = delete;
    CanonicalHypothesis& operator=(const CanonicalHypothesis&) = delete;

    CHypothesis& hypothesis() { return *hypothesis_; }

private:
    std::vector<CNoteEventPair> pairs_;
    std::unique_ptr<CHypothesis> hypothesis_;
};

// The rhythm an encoded key describes (its events in unit positions of the
// node); false when the key names a note twice or a start after its end.
bool rhythmFromKey(const std::uint8_t* key, int units, std::vector<NoteSpan>& notes);

struct BuildStatistics {
    std::size_t rhythms = 0;     // rhythms searched
    std::size_t entries = 0;     // stored
    std::size_t immediate = 0;   // resolved by the search at once, not stored
    std::size_t unsolved = 0;    // no solution, or one that a stored item cannot hold
};

// The entries (key, solution count, solutions) of the metric tree of a
// signature at a resolution. Trees of one numerator with equal level counts
// are the same, so their entries serve every denominator.
struct TreeEntries {
    int levelCount = 0;
    std::vector<std::vector<std::uint8_t>> entries;
};
TreeEntries buildTreeEntries(const CTimeSignature& timeSignature, int resolution, BuildStatistics* statistics);
// The whole file from the entries of the trees (any order): the length
// word, the version, the count and the entries in key order.
std::vector<std::uint8_t> assembleCacheFile(std::vector<const TreeEntries*> trees);
// The file of one signature, built from its trees.
std::vector<std::uint8_t> buildCacheFile(const CTimeSignature& timeSignature, BuildStatistics* statistics);

}  // namespace cx::rhythmcache
