/*
 * Keeps at most one waiting press, which ends either paired with the other button or released as
 * itself.
 */
#include "interface/two_button_press.h"

namespace cx {

bool TwoButtonPress::hold(int button) {
    if (held_ != 0 || (button != kLeftButton && button != kRightButton)) return false;
    held_ = button;
    return true;
}

bool TwoButtonPress::pairWith(int button) {
    if (held_ == 0 || button == held_ || (button != kLeftButton && button != kRightButton)) return false;
    // After hold(1) and pairWith(2), first_ is 1 and nothing waits.
    first_ = held_;
    held_ = 0;
    return true;
}

int TwoButtonPress::releaseHeld() {
    const int button = held_;
    held_ = 0;
    return button;
}

}  // namespace cx
