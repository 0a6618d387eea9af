/*
 * Holds the events assigned to one metric node and prices that node as a finished leaf. split
 * makes empty children for a division, and addPlacedEvent fills a child while noting how its first
 * and last events sit. deviation measures how far the events lie from the span's edges, complexity
 * how fine the node is, and the cost is their product. addEvent keeps the note set in step with
 * the event list, which the single-note test relies on.
 */
#include "rhythm/hypothesis.h"

#include <cmath>

namespace cx {

namespace {

// The tolerance of an event is a fraction of the shorter of the node and the
// note: 1 / 2^(1 + 2).
constexpr int kToleranceExponent = 1;
// Comes to 8: a note of 0.25 in a node of 0.5 must be off by less than 0.25 / 8 = 0.03125.
const double kToleranceDivisor = std::pow(2.0, kToleranceExponent + 2);
// Note lengths up to one and a half times the node's double count as simple.
const double kDottedFactor = (std::pow(2.0, kToleranceExponent + 1) - 1.0) / std::pow(2.0, kToleranceExponent);

}  // namespace

CHypothesis::CHypothesis(float start, float end, CMetricNode* n, const CTimeSpan& bar)
    : events(CTimeSpan(start, end)), node(n), barSpan(bar) {
    pathKey.fill(0xFF);
}

CHypothesis::CHypothesis(const CEventList& list, CMetricNode* root, const CTimeSpan& bar)
    : events(list), node(root), barSpan(bar) {
    pathKey.fill(0xFF);
    for (const CEvent* e : events.events) notes.insert(e->noteIndex);
}

void CHypothesis::addEvent(const CEvent* event) {
    events.append(event);
    notes.insert(event->noteIndex);
}

void CHypothesis::addPlacedEvent(const CEvent* event, int flag) {
    addEvent(event);
    // The near and aligned marks describe a lone event. A second event clears them, while
    // firstFlag keeps the first one's placement.
    if (events.size() == 1) {
        firstFlag = flag;
        firstNearBoundary = flag == kPlacedNearBoundary ? 1 : 0;
        firstAligned = flag == kPlacedAligned ? 1 : 0;
    } else {
        lastFlag = flag;
        firstNearBoundary = 0;
        firstAligned = 0;
    }
}

void CHypothesis::clearEvents() {
    events.clear();
    notes.clear();
}

std::vector<CHypothesis> CHypothesis::split(const CMetricNode::ChildList& division) const {
    std::vector<CHypothesis> out;
    const int k = division.count;
    out.reserve(static_cast<std::size_t>(k));
    const double s = span().start;
    const double len = static_cast<double>(span().end) - s;
    float b = span().start;
    for (int i = 0; i < k; ++i) {
        // The last part ends exactly on the span's end, and each part starts on the very float
        // where the one before ended, so rounding leaves no gap or overlap. A span 0 to 1 in 4
        // parts is cut at 0.25, 0.5 and 0.75.
        const float next = i + 1 == k ? span().end : static_cast<float>(s + static_cast<double>(i + 1) / k * len);
        out.emplace_back(b, next, &division[i], barSpan);
        b = next;
    }
    return out;
}

double CHypothesis::startTime() const {
    return static_cast<double>(barSpan.start) + node->position() * static_cast<double>(barLength());
}

double CHypothesis::endTime() const {
    return static_cast<double>(barSpan.start) + (node->position() + node->duration()) * static_cast<double>(barLength());
}

bool CHypothesis::isBeyondMaxDepth() const { return node->level > node->getLevelCount(); }

double CHypothesis::deviation(bool* allWithin) const {
    const double len = length();
    const double bar = barLength();
    bool within = true;
    double sum = 0.0;
    for (const CEvent* e : events.events) {
        const auto* note = static_cast<const CEventNote*>(e);
        const double noteLength = e->isNote() ? note->duration : len;
        const double tolerance = std::min(len, noteLength) / kToleranceDivisor;
        double d = e->isNoteStart() ? std::fabs(static_cast<double>(span().start) - e->time)
                                    : std::fabs(e->time - static_cast<double>(span().end));
        // Inside a tuplet an event far from the boundary is as bad as a bar.
        if (node->alternative == 1 && d / len > 0.1) d = bar;
        sum += (d / bar) * (d / bar);
        if (!(d < tolerance)) within = false;
    }
    // Charged even when the events are exact, so a node of positive length never has a deviation
    // of zero.
    sum += static_cast<double>(0.1f) * len / bar;
    if (allWithin) *allWithin = within;
    return sum;
}

double CHypothesis::complexity() const {
    double m = 0.0;
    int i = 0;
    for (const CEvent* e : events.events) {
        if (i % 2 == 0 && e->isNote()) m = std::max(m, static_cast<const CEventNote*>(e)->duration);
        ++i;
    }
    const double len = length();
    const int levels = node->getLevelCount();
    // Shorter and deeper nodes cost more. With 4 levels, a node at level 2 that fills a quarter of
    // the bar gets 4 / 16 x 1.5 = 0.375.
    double t = (static_cast<double>(barLength()) / len) / std::pow(2.0, levels) * (0.25 * node->level + 1.0);
    const double o = 2.0 * len * kDottedFactor;
    if (m > o) t = t * m / (kDottedFactor * o);
    if (node->alternative != 0) {
        const int k = node->level - node->tupletRoot()->level;
        // Each level below the node that starts the tuplet adds 0.5; that node itself adds
        // nothing.
        if (k > 0) return t + 0.5 * k;
    }
    return t;
}

bool isGoodEnough(const CHypothesis& h, double x) {
    const float bar = h.barLength();
    // Four events in a quarter of a bar of length 2 give 0.25 x 0.0025 x 4 = 0.0025. Without
    // events the threshold is 0, which no cost of zero or more can pass.
    const float threshold = (h.length() / bar) * (0.005f / bar) * static_cast<float>(h.events.size());
    return x < static_cast<double>(threshold);
}

}  // namespace cx
