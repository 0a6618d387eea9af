// Small classes that bind the controls of a property page's dialog to a
// value: a trackbar with an edit box beside it, and a group of radio
// buttons. A dialog offers its messages to such objects in turn.
#pragma once

#include <cstdint>

#include "platform/com_dialog.h"

namespace cx {

class CDialogMessageHook {
public:
    virtual ~CDialogMessageHook() = default;
    // Reacts to a message of the dialog; sets handled when it took it.
    virtual std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                        bool& handled) = 0;
};

// A trackbar and an edit box that show one value. The edit box's text is the
// value. Discrete: the value is a whole number and the trackbar position is
// the value itself; otherwise the trackbar runs from 0 to 100 over the range.
// Until Init every operation is silent and GetValue gives 0.
class CTrackbarEditPair : public CDialogMessageHook {
public:
    void Init(HWND trackbar, HWND edit, float minimum, float maximum, bool discrete);
    void SetValue(float value);
    float GetValue() const;
    std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                bool& handled) override;

    bool isInitialised() const { return initialised_; }

private:
    float trackbarValue() const;
    void writeEdit(float value) const;
    void trackbarFromEdit() const;

    bool initialised_ = false;
    HWND trackbar_ = nullptr;
    HWND edit_ = nullptr;
    float minimum_ = 0;
    float maximum_ = 0;
    bool discrete_ = false;
};

struct RadioButtonEntry {
    std::int32_t controlId;  // 0 ends the table
    std::int32_t value;
};

// Maps the radio buttons of a table to values; the table is not owned.
class CRadioButtonGroup : public CDialogMessageHook {
public:
    explicit CRadioButtonGroup(const RadioButtonEntry* table) : table_(table) {}
    // Checks the button of the first entry with that value (none: nothing).
    void SetChoice(HWND dialog, std::int32_t value) const;
    // The value of the first entry whose button is checked; 0 when none is.
    std::int32_t GetChoice(HWND dialog) const;
    std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                                bool& handled) override;

private:
    const RadioButtonEntry* table_;
};

// Offers the message to each hook of the null-terminated array in turn
// until one handles it; the result of the last hook called (0 for none).
std::intptr_t DispatchDialogMessage(CDialogMessageHook* const* hooks, std::uint32_t message, std::uintptr_t wParam,
                                    std::intptr_t lParam, bool& handled);

}  // namespace cx
