#include "Unicode/Utils/os_mode.h"

#include <mutex>

namespace cx {

namespace {
OsMode mode;
std::once_flag detected;

void ensureDetected() { std::call_once(detected, [] { detectOsMode(); }); }
}  // namespace

const OsMode& osMode() { return mode; }

void detectOsMode() {
    // Written once; every later question only reads it.
    mode.unicode = 1;
    mode.versionCode = kNewestVersionCode;
    mode.initialised = 1;
}

bool uniIsNT() {
    ensureDetected();
    return mode.unicode == 1;
}

bool uniIsWin9x() {
    ensureDetected();
    return mode.unicode == 0;
}

int uniOsVersionCode() {
    ensureDetected();
    return mode.versionCode;
}

}  // namespace cx
