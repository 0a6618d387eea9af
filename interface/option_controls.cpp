/*
 * Turns a logical option id into the place of its control in the preferences dialog through a
 * fixed switch, and reads the leading integer of a text without exceptions or overflow.
 */
#include "interface/option_controls.h"

#include <cctype>
#include <climits>

#include "trackdoc/input_assistant_state.h"

namespace cx {

OptionControl Icon_FindControl(int logicalId) {
    using K = OptionControlKind;
    switch (logicalId) {
        case 27: return {1022, 1, K::CheckBox};
        case 28: return {1023, 1, K::CheckBox};
        case 31: return {1119, 2, K::CheckBox};
        case 37: return {1244, 2, K::TextField};
        case 100: return {1227, 0, K::ComboBox};
        case 101: return {1198, 0, K::ValueControl};
        case 102: return {1202, 0, K::CheckBox};
        case 105: return {1243, 0, K::ComboBox};
        case 119: return {1203, 1, K::CheckBox};
        case 120: return {1210, 1, K::CheckBox};
        case 121: return {1122, 1, K::CheckBox};
        case 122: return {1123, 1, K::CheckBox};
        case 123: return {1239, inputAssistantState().mainWindowOpen ? 2 : 0, K::CheckBox};
        // Control id 1244 also serves logical id 37 on page 2, so a control is identified by page
        // and id together.
        case 124: return {1244, 1, K::ValueControl};
        case 129: return {1204, 1, K::CheckBox};
        default: return {};
    }
}

int leadingDecimal(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    long long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        value = value * 10 + (text[i++] - '0');
        // Capping after each digit keeps the product within long long however long the text is:
        // "99999999999" yields 2147483647, and with a minus sign -2147483647.
        if (value > INT_MAX) value = INT_MAX;
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace cx
