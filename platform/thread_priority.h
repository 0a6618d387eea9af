// Thread priorities of the program's background threads.
#pragma once

namespace cx {

enum class ThreadPriority { Normal = 0, AboveNormal = 1, Highest = 2 };

// Applies the priority to the calling thread. Linux lets an unprivileged
// process lower, not raise, a priority: a refused raise leaves the thread at
// normal priority and is not an error. Returns whether the priority applies.
// Highest asks first for real-time round-robin scheduling (a low real-time
// priority), where the system grants it, then for the highest nice value.
bool setCurrentThreadPriority(ThreadPriority priority);

}  // namespace cx
