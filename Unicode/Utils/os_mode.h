// The operating-system mode of the process: whether text goes to the system
// wide (UTF-16 in the program's own calls) or narrow, and which system
// version the program behaves as. Decided once, on the first question.
//
// On Linux the program runs in the Unicode mode of the newest version code:
// every text the program builds for the system is its wide form, and the
// narrow side of a call is the UTF-8 the system calls take. The diagnostics
// switch "Version" of the category "Unicode" in the machine's settings store
// can force the narrow mode ("Win9X", said in a message) or the Unicode mode
// of version 500 ("WinNT"); any other text but "Default" gives the narrow
// mode of version 400 without a message.
#pragma once

#include "Unicode/Utils/str.h"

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

// The categories of the diagnostics switches; only Unicode is read.
enum class DiagnosticsCategory { Miscellaneous, FloatingPoint, Unicode, RichEdit, WindowsOptions, FontHandling, StartupLog };
const char* diagnosticsCategoryName(DiagnosticsCategory category);

// The text of one diagnostics switch: the default value of the key
// "Software\Engravia Software\EngraviaDiagnostics\<category>\<name>" of
// the machine's settings store. Empty when the key or its value is missing,
// unreadable or not text.
RefString readDiagnosticsSwitch(DiagnosticsCategory category, const RefString& name);

// Formats a printf-style text (cut to 500 characters) and shows it in a
// message box captioned "Message" with the information icon.
void showLayerMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace cx
