// The preferences dialog's controls by logical id. The settings code and the
// views name a window and a logical id; the table gives the page of the
// preferences dialog, the kind of control and its control id, which stay
// apart from the logical ids so that pages may change.
#pragma once

#include <string>

namespace cx {

enum class OptionControlKind : int {
    Unknown = -1,
    CheckBox = 0,
    ComboBox = 1,
    ValueControl = 2,  // a slider
    TextField = 3,
};

struct OptionControl {
    int controlId = -1;  // -1 for an unknown logical id
    int page = -1;       // 0, 1 or 2
    OptionControlKind kind = OptionControlKind::Unknown;
};

// Logical id 123 lies on page 2 while the main window is in use as an
// application, else on page 0.
OptionControl Icon_FindControl(int logicalId);

// The leading decimal number of a text (an optional sign, then digits after
// any blanks); 0 when it has none.
int leadingDecimal(const std::string& text);

// The text of Icon_GetSelect and Icon_SetSelect for a text field.
inline constexpr const char* kIntegerTextFieldError = "Icon_SetSelect() - cannot update text field with an integer value";

}  // namespace cx
