/*
 * Decides once whether the process passes wide or narrow text to the system and which version code
 * it reports. The mode questions go through a call_once that runs the detection, which reads a
 * settings switch and fills one shared record; later questions only read that record. osMode()
 * hands out the same record without starting the detection, so it shows zeros until the detection
 * has run.
 */
#include "Unicode/Utils/os_mode.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "Unicode/Utils/text_codec.h"
#include "platform/registry.h"
#include "platform/ui_bridge.h"

namespace cx {

namespace {
OsMode mode;
std::once_flag detected;

constexpr std::size_t kLayerMessageLimit = 500;

// Code reached from the detection, such as the message box, must not come back here: a call_once
// entered again from inside its own running call waits for itself.
void ensureDetected() { std::call_once(detected, [] { detectOsMode(); }); }
}  // namespace

const OsMode& osMode() { return mode; }

const char* diagnosticsCategoryName(DiagnosticsCategory category) {
    switch (category) {
        case DiagnosticsCategory::Miscellaneous: return "Miscellaneous";
        case DiagnosticsCategory::FloatingPoint: return "FloatingPoint";
        case DiagnosticsCategory::Unicode: return "Unicode";
        case DiagnosticsCategory::RichEdit: return "RichEdit";
        case DiagnosticsCategory::WindowsOptions: return "WindowsOptions";
        case DiagnosticsCategory::FontHandling: return "FontHandling";
        case DiagnosticsCategory::StartupLog: return "StartupLog";
    }
    return "Miscellaneous";
}

RefString readDiagnosticsSwitch(DiagnosticsCategory category, const RefString& name) {
    const std::string path = std::string("Software\\Engravia Software\\EngraviaDiagnostics\\") +
                             diagnosticsCategoryName(category) + "\\" + utf16ToUtf8(name.view());
    RegistryKey key;
    if (RegistryKey::root(RegistryScope::Machine).openSubKey(path, RegistryAccess::Read, key) != kRegistryOk)
        return RefString();
    // Only a text value counts.
    RegistryType type = RegistryType::None;
    std::string text;
    if (key.valueType("", type) != kRegistryOk || type != RegistryType::String || key.readString("", text) != kRegistryOk)
        return RefString();
    key.close();
    return RefString(text.c_str());
}

void showLayerMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the writing pass needs a copy taken before it.
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // The extra one in the size is for the terminator, which lands on the string's own: a text of
    // 5 characters writes 6 bytes.
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    std::u16string wide = utf8ToUtf16(text);
    if (wide.size() > kLayerMessageLimit) wide.resize(kLayerMessageLimit);
    uiBridge().messageBox(MessageKind::Information, "Message", utf16ToUtf8(wide));
}

void detectOsMode() {
    // The narrow mode of version 400 until something else is decided.
    mode.initialised = 1;
    mode.versionCode = 400;
    mode.unicode = 0;
    const RefString version = readDiagnosticsSwitch(DiagnosticsCategory::Unicode, RefString(u"Version"));
    if (!version.empty() && !(version == u"Default")) {
        if (version == u"Win9X") {
            showLayerMessage("Running as a Windows 95 (Win9x) Application");
        } else if (version == u"WinNT") {
            mode.versionCode = 500;
            mode.unicode = 1;
        }
        // Leaving here keeps the 400 and 0 set at the top for Win9X and for unknown texts; a
        // missing switch and Default go on below.
        return;
    }
    // Decided by the system: this one is always the newest, with wide texts.
    mode.unicode = 1;
    mode.versionCode = kNewestVersionCode;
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
