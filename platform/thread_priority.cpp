#include "platform/thread_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace cx {

bool setCurrentThreadPriority(ThreadPriority priority) {
    int nice = 0;
    switch (priority) {
        case ThreadPriority::Normal: return true;
        case ThreadPriority::AboveNormal: nice = -5; break;
        case ThreadPriority::Highest: nice = -10; break;
    }
    // On Linux a nice value set for a thread id applies to that thread alone.
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    return setpriority(PRIO_PROCESS, tid, nice) == 0;
}

}  // namespace cx
