// Documents waiting to be opened (command line, DDE, drops, open dialogs).
#pragma once

#include <string>

namespace cx {

// Opens every queued document in order and empties the queue.
void drainOpenQueue();

}  // namespace cx
