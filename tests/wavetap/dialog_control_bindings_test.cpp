/*
 * Feeds the dialog bindings the window messages that a user's action would cause, with no window
 * system behind them. A test sets a plain field of a fake control, sends the message through
 * HandleMessage and reads back the fields that the binding changed. The handled flag is a second
 * result beside the return value: true means the message was taken, and DispatchDialogMessage then
 * offers it to no further hook.
 */
#include "wavetap/dialog_control_bindings.h"

#include <gtest/gtest.h>

#include "tests/wavetap/dialog_fakes.h"

namespace cx {
namespace {

using test::FakeControl;

// The binding goes on using the addresses given to Init, so a Pair must stay where it was built: a
// copy's binding would still drive the first Pair's controls.
struct Pair {
    FakeControl trackbar, edit;
    CTrackbarEditPair binding;
    Pair(float min, float max, bool discrete) { binding.Init(&trackbar, &edit, min, max, discrete); }

    // The user leaves the edit box after typing.
    bool leaveEdit(const std::string& typed) {
        edit.text = typed;
        bool handled = false;
        // The number 203 is known neither to Init nor to the fake, so the binding can only
        // recognise the edit box by the handle in lParam.
        binding.HandleMessage(WM_COMMAND, makeWParam(203, EN_KILLFOCUS), handleParam(&edit), handled);
        return handled;
    }
    // The user drags the trackbar.
    bool drag(int position) {
        // The position is both stored in the control and sent in the high word, so the two sources
        // agree. This write skips the fake's clamping, so pass a position within the range.
        trackbar.position = position;
        bool handled = false;
        binding.HandleMessage(WM_HSCROLL, makeWParam(TB_THUMBTRACK, static_cast<std::uint32_t>(position)),
                              handleParam(&trackbar), handled);
        return handled;
    }
};

TEST(TrackbarEditPair, ContinuousRangeShowsThreeDecimals) {
    Pair p(0.0f, 100.0f, false);
    EXPECT_EQ(p.trackbar.low, 0);
    EXPECT_EQ(p.trackbar.high, 100);
    EXPECT_EQ(p.trackbar.tick, 25);
    p.binding.SetValue(37.5f);
    EXPECT_EQ(p.edit.text, "37.500");
    // Positions are whole numbers, so 37.5 is cut to 37. GetValue still gives 37.5 because it
    // reads the edit box's text, not the trackbar.
    EXPECT_EQ(p.trackbar.position, 37);
    EXPECT_FLOAT_EQ(p.binding.GetValue(), 37.5f);

    // Typed text is parsed, clamped to 0..100 and written back: "250" becomes 100, "abc" has no
    // number and reads as 0, and " +12.25xyz" gives 12.25 since the leading space, the sign and
    // the trailing letters do no harm.
    struct Typed {
        const char* text;
        const char* shown;
        int position;
    } typed[] = {{"250", "100.000", 100}, {"-5", "0.000", 0}, {"abc", "0.000", 0}, {" +12.25xyz", "12.250", 12}};
    for (const Typed& t : typed) {
        EXPECT_TRUE(p.leaveEdit(t.text));
        EXPECT_EQ(p.edit.text, t.shown) << t.text;
        EXPECT_EQ(p.trackbar.position, t.position) << t.text;
    }
    EXPECT_TRUE(p.drag(64));
    EXPECT_EQ(p.edit.text, "64.000");

    // Fifty characters or more read as 0 without clamping.
    Pair shifted(10.0f, 20.0f, false);
    // The minimum is 10, so a clamped result would be 10 and not 0.
    shifted.edit.text = std::string(50, '1');
    EXPECT_EQ(shifted.binding.GetValue(), 0.0f);
}

TEST(TrackbarEditPair, DiscreteRangesUseTheValueAsPosition) {
    Pair small(1.0f, 5.0f, true);
    EXPECT_EQ(small.trackbar.low, 1);
    EXPECT_EQ(small.trackbar.high, 5);
    EXPECT_EQ(small.trackbar.tick, 1);  // width 4 or less than 10: a tick at every position
    // Discrete values are cut, not rounded.
    small.binding.SetValue(3.7f);
    EXPECT_EQ(small.edit.text, "3");
    EXPECT_EQ(small.trackbar.position, 3);
    EXPECT_TRUE(small.drag(5));
    EXPECT_EQ(small.edit.text, "5");

    Pair wide(0.0f, 1000.0f, true);
    EXPECT_EQ(wide.trackbar.tick, 250);
    Pair none(7.0f, 7.0f, true);  // no width: a tick at every position, no division by zero
    EXPECT_EQ(none.trackbar.tick, 1);
}

TEST(TrackbarEditPair, SilentUntilInitialisedAndDeafToOtherControls) {
    FakeControl trackbar, edit;
    CTrackbarEditPair binding;
    // Starts as true so that an untouched flag can be told from a cleared one; the initialised
    // binding further down does clear it.
    bool handled = true;
    EXPECT_EQ(binding.HandleMessage(WM_HSCROLL, 0, handleParam(&trackbar), handled), 0);
    EXPECT_TRUE(handled);  // left alone
    binding.SetValue(5);
    EXPECT_EQ(binding.GetValue(), 0.0f);
    EXPECT_EQ(trackbar.messages + edit.messages, 0);

    Pair p(0, 100, false);
    FakeControl other;
    handled = true;
    p.binding.HandleMessage(WM_HSCROLL, makeWParam(TB_THUMBTRACK, 0), handleParam(&other), handled);
    EXPECT_FALSE(handled);
    p.binding.HandleMessage(WM_HSCROLL, makeWParam(9, 0), handleParam(&p.trackbar), handled);
    EXPECT_FALSE(handled);  // not a scroll code
    p.binding.HandleMessage(WM_COMMAND, makeWParam(203, 0x0300), handleParam(&p.edit), handled);
    EXPECT_FALSE(handled);  // a change, not leaving the box
}

class RadioDialog : public Window {
public:
    std::intptr_t sendMessage(std::uint32_t, std::uintptr_t, std::intptr_t) override { return 0; }
    // operator[] makes a fake on first request, so no id gives a null handle, and map nodes stay
    // in place as more are added.
    HWND dialogItem(int id) override { return &buttons[id]; }
    std::map<int, FakeControl> buttons;
};

TEST(RadioButtonGroup, MapsButtonsToValues) {
    const RadioButtonEntry table[] = {{301, 10}, {302, 20}, {303, 20}, {0, 0}};
    CRadioButtonGroup group(table);
    RadioDialog dialog;
    EXPECT_EQ(group.GetChoice(&dialog), 0);
    group.SetChoice(&dialog, 20);
    EXPECT_TRUE(dialog.buttons[302].checked);
    EXPECT_FALSE(dialog.buttons[303].checked);  // the first entry of the value only
    EXPECT_EQ(group.GetChoice(&dialog), 20);
    group.SetChoice(&dialog, 99);  // no entry: nothing
    EXPECT_FALSE(dialog.buttons[301].checked);

    bool handled = false;
    // Radio buttons are matched by the id in the low word, so lParam can be 0. Button 304 has no
    // row, and code 1 for button 301 is not BN_CLICKED.
    group.HandleMessage(WM_COMMAND, makeWParam(301, BN_CLICKED), 0, handled);
    EXPECT_TRUE(handled);
    group.HandleMessage(WM_COMMAND, makeWParam(304, BN_CLICKED), 0, handled);
    EXPECT_FALSE(handled);
    group.HandleMessage(WM_COMMAND, makeWParam(301, 1), 0, handled);
    EXPECT_FALSE(handled);
}

TEST(DispatchDialogMessage, OffersTheMessageUntilAHookTakesIt) {
    struct Hook : CDialogMessageHook {
        Hook(bool takes, std::intptr_t result) : takes(takes), result(result) {}
        std::intptr_t HandleMessage(std::uint32_t, std::uintptr_t, std::intptr_t, bool& handled) override {
            ++calls;
            handled = takes;
            return result;
        }
        bool takes;
        std::intptr_t result;
        int calls = 0;
    };
    // Hook a returns 1 without taking the message, so the 2 expected below shows that a result
    // counts only when handled is set.
    Hook a(false, 1), b(true, 2), c(true, 3);
    CDialogMessageHook* hooks[] = {&a, &b, &c, nullptr};
    bool handled = false;
    EXPECT_EQ(DispatchDialogMessage(hooks, WM_COMMAND, 0, 0, handled), 2);
    EXPECT_TRUE(handled);
    EXPECT_EQ(c.calls, 0);
    CDialogMessageHook* none[] = {nullptr};
    // The flag is still true from the call before, so the false below has to be set by
    // DispatchDialogMessage itself.
    EXPECT_EQ(DispatchDialogMessage(none, WM_COMMAND, 0, 0, handled), 0);
    EXPECT_FALSE(handled);
}

}  // namespace
}  // namespace cx
