/*
 * Holds the one record of the input modes; a reset assigns defaults in place.
 */
#include "trackdoc/input_assistant_state.h"

namespace cx {

namespace {
InputAssistantState state;
}

InputAssistantState& inputAssistantState() { return state; }
void resetInputAssistantState() { state = InputAssistantState{}; }

}  // namespace cx
