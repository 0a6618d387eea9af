// The metric hierarchy of one bar: the root is the whole bar, its children
// divide it by the time signature's first division, their children by the
// next, and so on. Beside each standard division a node outside any tuplet
// also carries one alternative (tuplet) division: three parts instead of two,
// or two instead of any other number. The tree grows on demand (expandIfLeaf)
// and a node owns its whole subtree.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "rhythm/time_signature.h"

namespace cx {

class CMetricNode {
public:
    // One division of a node: its parts in index order.
    struct ChildList {
        std::unique_ptr<CMetricNode[]> nodes;
        int count = 0;
        int alternative = 0;  // 1 for the alternative (tuplet) division

        CMetricNode& operator[](int i) const { return nodes[i]; }
    };

    // The root of a bar's tree, divided down to the fixed beat levels of the
    // time signature; resolution is the finest note value (denominator).
    CMetricNode(const CTimeSignature& timeSignature, int resolution);
    CMetricNode() = default;
    CMetricNode(const CMetricNode&) = delete;
    CMetricNode& operator=(const CMetricNode&) = delete;

    // Adds the standard division into count parts (kept when one exists) and,
    // unless this node lies inside an alternative division, the alternative.
    void makeChildren(int count);
    void makeBeatLevels(const CTimeSignature& timeSignature);
    void makeLevels(const CTimeSignature& timeSignature);
    // Halves (and triplets) for a node that has no division yet.
    void expandIfLeaf();

    // Start and length as fractions of the bar.
    double position() const;
    double duration() const;
    // Number of nodes like this one in a bar.
    int product() const;
    // For a node inside an alternative division: the node that starts the
    // tuplet (the nearest of itself and its ancestors whose number of parts
    // differs from the standard division of its parent's level).
    const CMetricNode* tupletRoot() const;
    // The level of tupletRoot for a node inside an alternative division,
    // else -1.
    int tupletLevel() const;

    int getLevelCount();
    int getUnitsInNode();
    std::uint32_t getUnitsInChild();

    int level = 0;
    int levelCount = 0;  // 0 = not yet computed
    int resolution = 0;
    int unitsInNode = 0;
    std::uint32_t unitsInChild = 0;
    CTimeSignature timeSignature;
    int alternative = 0;
    std::map<int, ChildList> children;  // number of parts -> division
    CMetricNode* parent = nullptr;
    int subdivision = 0;
    int index = 0;

private:
    void fileDivision(int count, int alternativeFlag);
    bool levelCountKnown_ = false;
};

// The number of levels a tree of this signature needs to reach the
// resolution (the metric levels below the root).
int metricLevelCount(const CTimeSignature& timeSignature, int resolution);

}  // namespace cx
