// The bar container: the bars of the current track with their notated
// contents, one instance for the process.
#pragma once

namespace cx {

class CBarContainer {
public:
    // Rebuilds the bars from the current track's barlines; returns the number
    // of bars.
    int rebuild();
};

CBarContainer& getBarContainer();

}  // namespace cx
