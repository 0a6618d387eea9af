/*
 * Ties dialog controls to values by sending them window messages and reacting to the notifications
 * that come back. In the trackbar pair the edit box's text holds the value: leaving the edit box
 * moves the trackbar to match, and moving the trackbar rewrites the text. Init has to come first,
 * since it stores the handles and the range the other methods work with. The radio group keeps no
 * state beyond its table and asks the buttons themselves. DispatchDialogMessage offers a dialog
 * message to such objects in array order until one takes it.
 */
#include "wavetap/dialog_control_bindings.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace cx {

namespace {

constexpr std::size_t kEditTextCapacity = 50;

// Drops the fraction and wraps to 16 bits: 40000.7 becomes 40000 and then -25536. NaN and
// infinities give 0. The limits on the 32-bit step are needed because casting a double outside the
// integer's range is undefined.
std::int16_t truncate16(double v) {
    if (!std::isfinite(v)) return 0;
    // Through a 32-bit integer, as the value's low 16 bits.
    const double t = std::trunc(v);
    const auto i = t >= 2147483647.0 ? 2147483647 : t <= -2147483648.0 ? -2147483647 - 1 : static_cast<std::int32_t>(t);
    return static_cast<std::int16_t>(i);
}

// The leading number of a text, as the C library reads it but independent of
// the process's locale: blanks, an optional sign, then digits (and for a
// fraction a point and an exponent). 0 when there is none.
double leadingNumber(const char* text, bool integer) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool negative = false;
    // The sign is taken off by hand because from_chars does not accept a leading plus.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    const char* end = p + std::strlen(p);
    double value = 0;
    if (integer) {
        long long n = 0;
        const auto r = std::from_chars(p, end, n);
        if (r.ec == std::errc::result_out_of_range) n = 0;
        value = static_cast<double>(n);
    } else {
        const auto r = std::from_chars(p, end, value, std::chars_format::general);
        if (r.ec != std::errc()) value = 0;
    }
    return negative ? -value : value;
}

}  // namespace

void CTrackbarEditPair::Init(HWND trackbar, HWND edit, float minimum, float maximum, bool discrete) {
    trackbar_ = trackbar;
    edit_ = edit;
    minimum_ = minimum;
    maximum_ = maximum;
    discrete_ = discrete;
    int low = 0, high = 100, divisor = 4;
    if (discrete) {
        low = truncate16(minimum);
        high = truncate16(maximum);
        const int width = high - low;
        // Up to ten steps get a tick each: 2 to 8 has width 6 and frequency 1. A wider range is
        // quartered, so 0 to 40 has a tick every 10.
        if (width <= 10) divisor = width;
    }
    const int width = high - low;
    // A range of no width (or a reversed one) gets a tick at every position.
    const int frequency = divisor > 0 ? width / divisor : 1;
    sendMessage(trackbar_, TBM_SETRANGE, 1, makeLParam(static_cast<std::uint32_t>(low), static_cast<std::uint32_t>(high)));
    sendMessage(trackbar_, TBM_SETTICFREQ, static_cast<std::uintptr_t>(frequency), 0);
    initialised_ = true;
}

float CTrackbarEditPair::trackbarValue() const {
    const auto position = static_cast<std::int16_t>(sendMessage(trackbar_, TBM_GETPOS, 0, 0));
    if (discrete_) return position;
    // Position 25 in a range of 2 to 10 gives 2 + 8 * 25 / 100 = 4.
    return minimum_ + (maximum_ - minimum_) * position / 100;
}

float CTrackbarEditPair::GetValue() const {
    if (!initialised_) return 0.0f;
    if (sendMessage(edit_, WM_GETTEXTLENGTH, 0, 0) >= static_cast<std::intptr_t>(kEditTextCapacity)) return 0.0f;
    char text[kEditTextCapacity + 1] = {};
    sendMessage(edit_, WM_GETTEXT, kEditTextCapacity, reinterpret_cast<std::intptr_t>(text));
    text[kEditTextCapacity] = 0;
    auto value = static_cast<float>(leadingNumber(text, discrete_));
    // The fraction reader accepts the word nan, and a NaN would pass both comparisons below
    // unchanged.
    if (std::isnan(value)) value = 0.0f;
    if (value < minimum_) value = minimum_;
    if (value > maximum_) value = maximum_;
    return value;
}

void CTrackbarEditPair::writeEdit(float value) const {
    char text[64];
    if (discrete_) {
        std::snprintf(text, sizeof text, "%hd", truncate16(value));
    } else {
        // Three decimals with a point whatever the locale.
        const auto r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::fixed, 3);
        *r.ptr = 0;
    }
    sendMessage(edit_, WM_SETTEXT, 0, reinterpret_cast<std::intptr_t>(text));
}

// Moves the trackbar to the clamped value and writes that value back, so in a continuous range of
// 0 to 10 the text 12abc becomes 10.000 and the position 100. A range of no width gives position 0
// instead of a division by zero.
void CTrackbarEditPair::trackbarFromEdit() const {
    const float v = GetValue();
    const double span = static_cast<double>(maximum_) - minimum_;
    const double position = discrete_ ? v : span != 0 ? (v - minimum_) / span * 100 : 0;
    sendMessage(trackbar_, TBM_SETPOS, 1, truncate16(position));
    writeEdit(v);
}

void CTrackbarEditPair::SetValue(float value) {
    if (!initialised_) return;
    // Passing the value through the edit box lets trackbarFromEdit clamp it in the same way as
    // typed text.
    writeEdit(value);
    trackbarFromEdit();
}

std::intptr_t CTrackbarEditPair::HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                               bool& handled) {
    if (!initialised_) return 0;
    handled = false;
    // Waiting until the focus leaves keeps half-typed text from being clamped.
    if (message == WM_COMMAND && highWord(wParam) == EN_KILLFOCUS && lParam == handleParam(edit_)) {
        trackbarFromEdit();
        handled = true;
    } else if (message == WM_HSCROLL && lParam == handleParam(trackbar_) && lowWord(wParam) <= TB_ENDTRACK) {
        writeEdit(trackbarValue());
        handled = true;
    }
    return 0;
}

void CRadioButtonGroup::SetChoice(HWND dialog, std::int32_t value) const {
    for (const RadioButtonEntry* e = table_; e && e->controlId != 0; ++e) {
        if (e->value == value) {
            checkDlgButton(dialog, e->controlId, BST_CHECKED);
            return;
        }
    }
}

std::int32_t CRadioButtonGroup::GetChoice(HWND dialog) const {
    for (const RadioButtonEntry* e = table_; e && e->controlId != 0; ++e) {
        if (isDlgButtonChecked(dialog, e->controlId) == BST_CHECKED) return e->value;
    }
    return 0;
}

std::intptr_t CRadioButtonGroup::HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t,
                                               bool& handled) {
    handled = false;
    // A click has notification code 0, so a wParam with anything in its high word is some other
    // notification.
    if (message != WM_COMMAND || wParam >= 0x10000) return 0;
    for (const RadioButtonEntry* e = table_; e && e->controlId != 0; ++e) {
        if (static_cast<std::uint32_t>(e->controlId) == lowWord(wParam)) {
            handled = true;
            break;
        }
    }
    return 0;
}

std::intptr_t DispatchDialogMessage(CDialogMessageHook* const* hooks, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam, bool& handled) {
    handled = false;
    std::intptr_t result = 0;
    for (CDialogMessageHook* const* h = hooks; h && *h && !handled; ++h)
        result = (*h)->HandleMessage(message, wParam, lParam, handled);
    return result;
}

}  // namespace cx
