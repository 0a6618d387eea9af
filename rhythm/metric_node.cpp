/*
 * Grows the tree of a bar's metric divisions and derives positions, lengths and unit counts from
 * it. makeLevels lays down the fixed levels through makeBeatLevels and makeChildren, and
 * expandIfLeaf extends the tree below them. fileDivision links each child to its parent, and
 * position, duration and product follow those links towards the root. Level and unit counts are
 * computed on first request and then kept, so the signature and resolution must not change
 * afterwards.
 */
#include "rhythm/metric_node.h"

namespace cx {

// Both members are set before makeLevels runs because fileDivision copies them into the children.
CMetricNode::CMetricNode(const CTimeSignature& ts, int res) : resolution(res), timeSignature(ts) { makeLevels(ts); }

void CMetricNode::fileDivision(int count, int alternativeFlag) {
    // A division already present stays as it is, so pointers to its nodes remain valid.
    if (children.count(count) != 0) return;
    ChildList list;
    list.nodes = std::make_unique<CMetricNode[]>(static_cast<std::size_t>(count));
    list.count = count;
    list.alternative = alternativeFlag;
    for (int i = 0; i < count; ++i) {
        CMetricNode& c = list.nodes[static_cast<std::size_t>(i)];
        c.level = level + 1;
        c.resolution = resolution;
        c.timeSignature = timeSignature;
        // Passed down the whole subtree, which stops makeChildren from filing a further
        // alternative inside a tuplet.
        c.alternative = alternativeFlag != 0 ? 1 : alternative;
        c.parent = this;
        c.subdivision = count;
        c.index = i;
    }
    children.emplace(count, std::move(list));
}

void CMetricNode::makeChildren(int count) {
    if (count <= 0) return;
    fileDivision(count, 0);
    if (alternative == 0) fileDivision(count == 2 ? 3 : 2, 1);
}

void CMetricNode::makeBeatLevels(const CTimeSignature& ts) {
    const int groups = ts.beatGroups();
    if (groups == 0) return;
    makeChildren(groups);
    const int sub = ts.beatSubdivision();
    if (sub == 0) return;
    for (auto& [parts, list] : children)
        for (int i = 0; i < list.count; ++i) list[i].makeChildren(sub);
}

void CMetricNode::makeLevels(const CTimeSignature& ts) {
    // Destroys the existing subtree; pointers to its nodes are invalid from here on.
    children.clear();
    const int pre = ts.preDivision();
    if (pre == 0) {
        makeBeatLevels(ts);
        return;
    }
    makeChildren(pre);
    for (auto& [parts, list] : children)
        for (int i = 0; i < list.count; ++i) list[i].makeBeatLevels(ts);
}

void CMetricNode::expandIfLeaf() {
    if (children.empty()) makeChildren(2);
}

int CMetricNode::product() const { return parent == nullptr ? 1 : parent->product() * subdivision; }

double CMetricNode::position() const {
    if (parent == nullptr) return 0.0;
    // The divisor is the number of such nodes in a bar. The second half of a second half starts at
    // 0.5 + 1 / (2 x 2) = 0.75.
    return parent->position() + static_cast<double>(index) / (static_cast<double>(parent->product()) * subdivision);
}

double CMetricNode::duration() const {
    if (parent == nullptr) return 1.0;
    return 1.0 / (static_cast<double>(parent->product()) * subdivision);
}

const CMetricNode* CMetricNode::tupletRoot() const {
    const CMetricNode* n = this;
    while (n->parent != nullptr) {
        if (n->subdivision != timeSignature.divisionAtLevel(n->parent->level)) return n;
        n = n->parent;
    }
    // Only nodes inside an alternative division are asked; the root stands
    // in for a walk that found no tuplet.
    return n;
}

int CMetricNode::tupletLevel() const { return alternative != 0 ? tupletRoot()->level : -1; }

int metricLevelCount(const CTimeSignature& ts, int resolution) {
    // Follows the note value of one part down the levels until it passes the resolution. For 4/4
    // with divisions 2, 2 and 2 and resolution 16 the value runs 1, 2, 4, 8, 16, and the count
    // comes to 4.
    float d = static_cast<float>(ts.denominator) / static_cast<float>(ts.numerator);
    const int h = ts.preDivision();
    const int t = ts.beatGroups();
    const int s = ts.beatSubdivision();
    const float res = static_cast<float>(resolution);
    int count = 0;
    if (h != 0) {
        count = 1;
        d = static_cast<float>(h) * d;
    }
    // Gives -1 when there is no first division and even the whole bar is finer than the
    // resolution.
    if (res < d) return count - 1;
    const int c0 = count;
    float f = d * static_cast<float>(t);
    if (res < f) return c0;
    f = f * static_cast<float>(s);
    if (res < f) return c0 + 1;
    float g = 2.0f * f;
    if (res < g) return c0 + 2;
    count = c0 + 2;
    // Each further level halves the finest one. A signature without beat
    // divisions has nothing to double, so the count stops there.
    if (!(g > 0.0f)) return count;
    do {
        ++count;
        g *= 2.0f;
    } while (g <= res);
    return count;
}

int CMetricNode::getLevelCount() {
    // A separate flag is needed because a computed count can itself be 0.
    if (!levelCountKnown_) {
        levelCount = metricLevelCount(timeSignature, resolution);
        levelCountKnown_ = true;
    }
    return levelCount;
}

int CMetricNode::getUnitsInNode() {
    if (unitsInNode == 0) {
        const int n = getLevelCount();
        int product = 1;
        // At the finest level or below it the loop does not run and the node counts as 1 unit. In
        // a tree of halves with 4 levels, a node at level 1 holds 2 x 2 x 2 = 8 units.
        for (int i = level; i < n; ++i) product *= timeSignature.divisionAtLevel(i);
        unitsInNode = product;
    }
    return unitsInNode;
}

std::uint32_t CMetricNode::getUnitsInChild() {
    if (unitsInChild == 0) {
        const int n = getLevelCount();
        int product = 1;
        // Starts one level further down, so the same node at level 1 gives 2 x 2 = 4.
        for (int i = level + 1; i < n; ++i) product *= timeSignature.divisionAtLevel(i);
        unitsInChild = static_cast<std::uint32_t>(product);
    }
    return unitsInChild;
}

}  // namespace cx
