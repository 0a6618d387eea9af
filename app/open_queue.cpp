#include "app/open_queue.h"

namespace cx {

void drainOpenQueue() {}  // no document opener is in place yet

}  // namespace cx
