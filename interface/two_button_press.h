// Left and right pressed together make one middle press.
//
// The first press of either button is held back for a moment (more than
// four hundredths of a second) so that the other button's press can arrive:
//
//   TwoButtonPress pair;
//   if (pair.hold(kLeftButton)) ...wait...          // the left press waits
//   pair.pairWith(kRightButton) -> true             // one middle press; the
//                                                   // right press is swallowed
//   or, when the wait ends or other input comes first:
//   pair.releaseHeld() -> kLeftButton                // the left press as itself
#pragma once

namespace cx {

constexpr int kLeftButton = 1;
constexpr int kRightButton = 2;
// How long the first press waits, in hundredths of a second ("more than 4").
constexpr int kTwoButtonWaitCs = 5;

class TwoButtonPress {
public:
    // A left or right press: true when it is held back to wait for the
    // other button (no press is waiting yet).
    bool hold(int button);
    bool holding() const { return held_ != 0; }
    int heldButton() const { return held_; }
    // A press while one waits: true when it is the other button's, which
    // makes the pair one middle press and swallows this press.
    bool pairWith(int button);
    // The wait ended or other input came: the held press goes on as itself.
    // Its button, 0 when none waited.
    int releaseHeld();
    // Which button of the last pair arrived first (0 none).
    int firstOfPair() const { return first_; }
    void reset() { held_ = first_ = 0; }

private:
    int held_ = 0;
    int first_ = 0;
};

}  // namespace cx
