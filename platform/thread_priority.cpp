#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace cx {

namespace {

// The real-time priority the highest threads ask for: low among real-time
// threads (audio servers run above it), above every ordinary thread.
constexpr int kRealTimePriority = 10;

// Round-robin real-time scheduling for the calling thread, where the system
// allows it (a privileged process, or a real-time limit granted to the user).
bool raiseToRealTime() {
    const int lowest = sched_get_priority_min(SCHED_RR);
    const int highest = sched_get_priority_max(SCHED_RR);
    if (lowest < 0 || highest < lowest) return false;
    sched_param param{};
    param.sched_priority = std::clamp(kRealTimePriority, lowest, highest);
    return pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0;
}

}  // namespace

bool setCurrentThreadPriority(ThreadPriority priority) {
    int nice = 0;
    switch (priority) {
        case ThreadPriority::Normal: return true;
        case ThreadPriority::AboveNormal: nice = -5; break;
        case ThreadPriority::Highest:
            if (raiseToRealTime()) return true;
            nice = -10;
            break;
    }
    // On Linux a nice value set for a thread id applies to that thread alone.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

}  // namespace cx
