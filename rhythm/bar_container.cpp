#include "rhythm/bar_container.h"

namespace cx {

// The bars are not modelled yet, so there is nothing to rebuild.
int CBarContainer::rebuild() { return 0; }

CBarContainer& getBarContainer() {
    static CBarContainer container;
    return container;
}

}  // namespace cx
