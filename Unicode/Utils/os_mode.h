// The operating-system mode of the process: whether text goes to the system
// wide (UTF-16 in the program's own calls) or narrow, and which system
// version the program behaves as. Decided once, on the first question.
//
// On Linux the program always runs in the Unicode mode of the newest version
// code: every text the program builds for the system is its wide form, and
// the narrow side of a call is the UTF-8 the system calls take.
#pragma once

namespace cx {

struct OsMode {
    int unicode = 0;      // 1: wide texts; 0: narrow texts with conversion
    int versionCode = 0;  // 351, 400, 410, 490, 500 or 510 (510: XP and every later version)
    int initialised = 0;  // 0 until detectOsMode has run
};

constexpr int kNewestVersionCode = 510;

// The process's mode (zero until detected).
const OsMode& osMode();
void detectOsMode();

bool uniIsNT();
bool uniIsWin9x();
int uniOsVersionCode();

}  // namespace cx
