/*
 * Keeps one AppSettings record for the process and copies it to and from the settings store, one
 * section at a time. A reader opens its section, fills the record key by key with a fallback for
 * each key, and corrects values that need it; a writer sends the record's fields back under the
 * same key names. Those strings are the only link between the two sides, so a renamed key has to
 * change in both. The window placement and the preview rectangle travel as little-endian byte
 * blocks through their own encoders and decoders. Two smaller writers store just the folders or
 * the recent files during a run.
 */
#include "common/app_settings.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "common/app_state.h"
#include "common/data_folders.h"
#include "common/recent_files_store.h"
#include "common/settings_store.h"
#include "common/string_table.h"

namespace fs = std::filesystem;

namespace cx {

namespace {
// String table id of the folder name that settleDocumentFolders() appends to the documents folder.
constexpr int kCompositionsFolder = 10481;

// The single live record; it has no lock of its own.
AppSettings settings;

// Writes four bytes at p, lowest first, whatever the byte order of the machine. The shifts work on
// the unsigned value so that negative numbers split cleanly: -2 becomes FE FF FF FF.
void putLE(std::uint8_t* p, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(u >> (8 * i));
}

// Reverses putLE(). Each byte is widened to 32 unsigned bits before the shift, because a plain
// byte would be promoted to int and a top byte of 80 or more would run into the sign bit. FE FF FF
// FF gives -2 again.
std::int32_t getLE(const std::uint8_t* p) {
    std::uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return static_cast<std::int32_t>(u);
}

// The offsets 0, 4, 8 and 12 are the stored layout and must agree with decodeRect(). A default
// StoredRect, with -1 on all sides, becomes sixteen FF bytes.
std::array<std::uint8_t, 16> encodeRect(const StoredRect& r) {
    std::array<std::uint8_t, 16> b{};
    putLE(&b[0], r.left);
    putLE(&b[4], r.top);
    putLE(&b[8], r.right);
    putLE(&b[12], r.bottom);
    return b;
}

// The braces fill StoredRect in declaration order, so reordering its members would silently swap
// sides here.
StoredRect decodeRect(const std::array<std::uint8_t, 16>& b) {
    return StoredRect{getLE(&b[0]), getLE(&b[4]), getLE(&b[8]), getLE(&b[12])};
}

// Indices count from 0, so the newest file is under "Recent file 0". The buffer has room for any
// int: 12 characters of text, at most 11 for the number and the terminator.
std::string recentFileKey(int index) {
    char name[32];
    std::snprintf(name, sizeof name, "Recent file %d", index);
    return name;
}

// Stores the count first, then that many paths. A list of seven is cut to the first five, keys 0
// to 4. A list of two writes keys 0 and 1 and leaves older keys 2 to 4 untouched; the reader goes
// by the count and doesn't look at them.
void writeRecentFileKeys(RegistryKey& k, const std::vector<std::string>& list) {
    const int count = static_cast<int>(std::min<std::size_t>(list.size(), kMaxRecentFiles));
    writeSettingDword(k, "Number of recent files", count);
    for (int i = 0; i < count; ++i) writeSettingString(k, recentFileKey(i), list[static_cast<std::size_t>(i)]);
}

// Keeps the low eight bits instead of limiting the range: 256 becomes 0 and -1 becomes 255.
std::uint8_t asByte(std::int32_t value) { return static_cast<std::uint8_t>(value & 0xFF); }

// Empty open or save folders both become the documents folder's
// "Cantorixon Compositions", created when missing.
void settleDocumentFolders(AppSettings& s) {
    // The stored pair stands only when both are present. If just one is empty, the other is
    // replaced too, so that both dialogs begin in the same folder.
    if (!s.openDirectory.empty() && !s.saveDirectory.empty()) return;
    const std::optional<fs::path> documents = getDocumentsFolder();
    if (!documents) return;  // nowhere better: keep what was stored
    const fs::path folder = *documents / loadResString(kCompositionsFolder);
    // With an error code, a file system failure here doesn't throw. The result isn't tested: the
    // path below is taken whether or not the folder could be made.
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) fs::create_directories(folder, ec);
    // The final slash lets a file name be appended directly.
    s.openDirectory = s.saveDirectory = folder.string() + "/";
}
}  // namespace

// Hands out the live record, not a copy. A change made through it reaches the store only when one
// of the write functions runs.
AppSettings& appSettings() { return settings; }

// Touches memory only; the store keeps its values until a write function is called.
void resetAppSettings() { settings = AppSettings(); }

// For example 0 and -3 give 5, while 1 and 90 stay as they are; there is no upper limit.
int normaliseAutoSavePeriod(int minutes) { return minutes < 1 ? kDefaultAutoSavePeriod : minutes; }

// Eleven fields of four bytes make the 44. Field i starts at byte 4 * i, so left, at index 7,
// starts at byte 28. The order of this table is the stored format and must match the one in
// decodeWindowPlacement().
std::array<std::uint8_t, 44> encodeWindowPlacement(const WindowPlacementRecord& w) {
    std::array<std::uint8_t, 44> b{};
    const std::int32_t fields[11] = {w.length, w.flags, w.showCommand, w.minX, w.minY, w.maxX,
                                     w.maxY,   w.left,  w.top,         w.right, w.bottom};
    for (int i = 0; i < 11; ++i) putLE(&b[static_cast<std::size_t>(4 * i)], fields[i]);
    return b;
}

// Takes any 44 bytes without judging them. A block of zeros gives a length of 0, the mark for no
// stored placement.
WindowPlacementRecord decodeWindowPlacement(const std::array<std::uint8_t, 44>& b) {
    WindowPlacementRecord w;
    std::int32_t* fields[11] = {&w.length, &w.flags, &w.showCommand, &w.minX,  &w.minY,  &w.maxX,
                                &w.maxY,   &w.left,  &w.top,         &w.right, &w.bottom};
    for (int i = 0; i < 11; ++i) *fields[i] = getLE(&b[static_cast<std::size_t>(4 * i)]);
    return w;
}

void readGeneralSettings() {
    RegistryKey* key = openSettingsKey(kGeneralSettingsSection, true);
    if (!key) {
        // Without the section the run is asked to end with exit code 0, and the record keeps the
        // values it had. The other full read and write functions do the same.
        setQuitFlag(0);
        return;
    }
    AppSettings& s = settings;
    // The fallbacks in both readers equal the member defaults in AppSettings, so that a missing
    // key and a fresh record agree; change them together.
    s.outputDragMode = readSettingDword(*key, "Output Drag Mode", 1);
    s.quickPrefs = readSettingBool(*key, "Quick Prefs", false);
    s.splashScreen = readSettingBool(*key, "Splash screen", true);
    s.playbackIgnoresRepeats = readSettingBool(*key, "Playback Ignores repeats", false);
    s.playbackSystems = readSettingBool(*key, "Playback systems", true);
    // Whatever is stored under "Use Fretlab Keypad" has no effect, though writeGeneralSettings()
    // still writes the field.
    s.useFretlabKeypad = false;
    s.useNotaviewerKeypad = readSettingBool(*key, "Use Notaviewer Keypad", false);
    s.automaticPageMargins = readSettingBool(*key, "Automatic page margins", true);
    // Corrected only here, on the way in; the writer stores the field as it stands. Code that sets
    // the period elsewhere has to normalise it itself.
    s.autoSavePeriod = normaliseAutoSavePeriod(readSettingDword(*key, "Auto save period", kDefaultAutoSavePeriod));
    s.midiPlaybackDevice = readSettingDword(*key, "CX MIDI Playback Device", 0);
    // All six functions that obtain a key finish with this call without a section name, after
    // their last use of the key.
    openSettingsKey(nullptr, true);
}

// Leaves out "Quick Prefs", which is only read, so this function never changes its stored value.
void writeGeneralSettings() {
    RegistryKey* key = openSettingsKey(kGeneralSettingsSection, true);
    if (!key) {
        setQuitFlag(0);
        return;
    }
    const AppSettings& s = settings;
    writeSettingDword(*key, "Output Drag Mode", s.outputDragMode);
    writeSettingBool(*key, "Splash screen", s.splashScreen);
    writeSettingBool(*key, "Playback Ignores repeats", s.playbackIgnoresRepeats);
    writeSettingBool(*key, "Playback systems", s.playbackSystems);
    writeSettingBool(*key, "Use Notaviewer Keypad", s.useNotaviewerKeypad);
    writeSettingBool(*key, "Automatic page margins", s.automaticPageMargins);
    writeSettingDword(*key, "Auto save period", s.autoSavePeriod);
    writeSettingDword(*key, "CX MIDI Playback Device", s.midiPlaybackDevice);
    writeSettingBool(*key, "Use Fretlab Keypad", s.useFretlabKeypad);
    openSettingsKey(nullptr, true);
}

void readGlobalSettings() {
    RegistryKey* key = openSettingsKey(kGlobalSettingsSection, true);
    if (!key) {
        setQuitFlag(0);
        return;
    }
    AppSettings& s = settings;
    RegistryKey& k = *key;
    s.detailWidth = readSettingDword(k, "Detail width", 132);
    s.detailHeight = readSettingDword(k, "Detail height", 194);
    s.rhythmErrorsWidth = readSettingDword(k, "Rhythm errors width", 200);
    s.rhythmErrorsHeight = readSettingDword(k, "Rhythm errors height", 300);
    s.showBadTiming = readSettingBool(k, "Show bad timing", false);
    s.showAttachment = readSettingBool(k, "Show attachment", true);
    s.showVoiceNumbers = readSettingBool(k, "Show voice numbers", true);
    s.shadeUnhighlightedMusic = readSettingBool(k, "Shade unhighlighted music", false);
    s.translucentWindows = readSettingBool(k, "Translucent Windows", true);
    s.openFilter = asByte(readSettingDword(k, "Open Filter", 0));
    s.saveFilter = asByte(readSettingDword(k, "Save Filter", 0));
    s.openDirectory = readSettingString(k, "Open Directory", "");
    s.saveDirectory = readSettingString(k, "Save Directory", "");
    // Has to follow both directory reads, since it judges them as a pair. What it picks stays in
    // memory until the folders are next written.
    settleDocumentFolders(s);
    s.printGuitarTabRhythm = readSettingBool(k, "Print guitar tab rhythm", true);
    {
        // The call takes a single length, so the fallback block must be as long as the buffer.
        std::array<std::uint8_t, 44> bytes{};
        const std::array<std::uint8_t, 44> none{};
        readSettingBinary(k, "Main window position", bytes.data(), bytes.size(), none.data());
        s.mainWindowPosition = decodeWindowPlacement(bytes);
    }
    s.showBppWarningDialog = readSettingBool(k, "Show BPPWarning dialog", true);
    {
        // The fallback is an encoded default rectangle, not zeros: zeros would decode to 0, 0, 0,
        // 0 instead of the -1 sides of a fresh StoredRect.
        std::array<std::uint8_t, 16> bytes{};
        const std::array<std::uint8_t, 16> none = encodeRect(StoredRect{});
        readSettingBinary(k, "Scanning preview area", bytes.data(), bytes.size(), none.data());
        s.scanningPreviewArea = decodeRect(bytes);
    }
    s.previewResolution = readSettingDword(k, "Preview resolution", 50);
    s.viewPalette = readSettingBool(k, "View palette", true);
    // The result is dropped, so a stored true doesn't open the window at this start.
    readSettingBool(k, "View full detail", true);
    s.viewFullDetail = false;  // the "Detail" window always starts hidden
    readSettingBool(k, "View rhythm errors", true);
    s.viewRhythmErrors = false;  // as does the "RhythmError" window
    s.detailXOffset = readSettingDword(k, "Detail x-offset", -2);
    s.detailYOffset = readSettingDword(k, "Detail y-offset", 2);
    s.paletteXOffset = readSettingDword(k, "Palette x-offset", -2);
    s.paletteYOffset = readSettingDword(k, "Palette y-offset", -2);
    s.rhythmErrorsXOffset = readSettingDword(k, "Rhythm errors x-offset", 2);
    s.rhythmErrorsYOffset = readSettingDword(k, "Rhythm errors y-offset", -2);
    s.detailAnchor = asByte(readSettingDword(k, "Detail anchor", 1));
    s.paletteAnchor = asByte(readSettingDword(k, "Palette anchor", 3));
    s.rhythmErrorsAnchor = asByte(readSettingDword(k, "Rhythm errors anchor", 2));
    s.scanResolution = readSettingDword(k, "Scan resolution", 300);
    s.showBwWarningDialog = readSettingBool(k, "Show BWWarning dialog", true);
    s.showPbWarningDialog = readSettingBool(k, "Show PBWarning dialog", true);
    s.showWin2000256ColourWarningDialog = readSettingBool(k, "Show Win2000 256 Colour Warning dialog", true);
    s.optimiseMidiForPlayback = readSettingBool(k, "Optimise MIDI for playback", true);
    s.oneVoicePerMidiTrack = readSettingBool(k, "One voice per MIDI track", false);
    s.showBtWarningDialog = readSettingBool(k, "Show BTWarning dialog", true);
    s.showAccuracyWarningDialog = readSettingBool(k, "Show AccuracyWarning dialog", true);
    s.showHandwrittenWarningDialog = readSettingBool(k, "Show HandwrittenWarning dialog", true);
    s.showDottedStavesWarningDialog = readSettingBool(k, "Show DottedStavesWarning dialog", true);
    s.showBadStavesWarningDialog = readSettingBool(k, "Show BadStavesWarning dialog", true);
    s.bracketTuplets = readSettingBool(k, "Bracket tuplets", true);
    // The stored count bounds the loop below, so it is forced into 0 to 5 first: -1 gives 0 and 40
    // gives 5.
    const int count = std::clamp<int>(readSettingDword(k, "Number of recent files", 0), 0, kMaxRecentFiles);
    // Emptied first so that a second read replaces the list instead of adding to it. A path that
    // falls back to "" still takes its place, so the list ends with exactly count entries.
    s.recentFiles.clear();
    for (int i = 0; i < count; ++i) s.recentFiles.push_back(readSettingString(k, recentFileKey(i), ""));
    s.scanInGreyShades = true;
    s.showStartupDialog = false;
    s.showScannedPageWarningDialog = false;
    openSettingsKey(nullptr, true);
}

// Counterpart of readGlobalSettings(): a field added there needs a line here with the same key and
// the same kind of value, or its changes are lost at the next start.
void writeGlobalSettings() {
    RegistryKey* key = openSettingsKey(kGlobalSettingsSection, true);
    if (!key) {
        setQuitFlag(0);
        return;
    }
    const AppSettings& s = settings;
    RegistryKey& k = *key;
    writeSettingDword(k, "Detail width", s.detailWidth);
    writeSettingDword(k, "Detail height", s.detailHeight);
    writeSettingDword(k, "Rhythm errors width", s.rhythmErrorsWidth);
    writeSettingDword(k, "Rhythm errors height", s.rhythmErrorsHeight);
    writeSettingBool(k, "Show bad timing", s.showBadTiming);
    writeSettingBool(k, "Show attachment", s.showAttachment);
    writeSettingBool(k, "Show voice numbers", s.showVoiceNumbers);
    writeSettingBool(k, "Shade unhighlighted music", s.shadeUnhighlightedMusic);
    writeSettingBool(k, "Translucent Windows", s.translucentWindows);
    // The byte fields widen without a sign, so a stored -1, read as 255, goes back as 255.
    writeSettingDword(k, "Open Filter", s.openFilter);
    writeSettingDword(k, "Save Filter", s.saveFilter);
    writeSettingString(k, "Open Directory", s.openDirectory);
    writeSettingString(k, "Save Directory", s.saveDirectory);
    writeSettingBool(k, "Print guitar tab rhythm", s.printGuitarTabRhythm);
    // The full 44 bytes are written even when the length is 0, and the next read then finds the
    // same mark.
    const auto placement = encodeWindowPlacement(s.mainWindowPosition);
    writeSettingBinary(k, "Main window position", placement.data(), placement.size());
    writeSettingBool(k, "Show BPPWarning dialog", s.showBppWarningDialog);
    const auto preview = encodeRect(s.scanningPreviewArea);
    writeSettingBinary(k, "Scanning preview area", preview.data(), preview.size());
    writeSettingDword(k, "Preview resolution", s.previewResolution);
    writeSettingBool(k, "View palette", s.viewPalette);
    writeSettingBool(k, "View full detail", s.viewFullDetail);
    writeSettingBool(k, "View rhythm errors", s.viewRhythmErrors);
    writeSettingDword(k, "Detail x-offset", s.detailXOffset);
    writeSettingDword(k, "Detail y-offset", s.detailYOffset);
    writeSettingDword(k, "Palette x-offset", s.paletteXOffset);
    writeSettingDword(k, "Palette y-offset", s.paletteYOffset);
    writeSettingDword(k, "Rhythm errors x-offset", s.rhythmErrorsXOffset);
    writeSettingDword(k, "Rhythm errors y-offset", s.rhythmErrorsYOffset);
    writeSettingDword(k, "Detail anchor", s.detailAnchor);
    writeSettingDword(k, "Palette anchor", s.paletteAnchor);
    writeSettingDword(k, "Rhythm errors anchor", s.rhythmErrorsAnchor);
    writeSettingDword(k, "Scan resolution", s.scanResolution);
    writeSettingBool(k, "Show BWWarning dialog", s.showBwWarningDialog);
    writeSettingBool(k, "Show PBWarning dialog", s.showPbWarningDialog);
    writeSettingBool(k, "Show Win2000 256 Colour Warning dialog", s.showWin2000256ColourWarningDialog);
    writeSettingBool(k, "Optimise MIDI for playback", s.optimiseMidiForPlayback);
    writeSettingBool(k, "One voice per MIDI track", s.oneVoicePerMidiTrack);
    writeSettingBool(k, "Show BTWarning dialog", s.showBtWarningDialog);
    writeSettingBool(k, "Show AccuracyWarning dialog", s.showAccuracyWarningDialog);
    writeSettingBool(k, "Show HandwrittenWarning dialog", s.showHandwrittenWarningDialog);
    writeSettingBool(k, "Show DottedStavesWarning dialog", s.showDottedStavesWarningDialog);
    writeSettingBool(k, "Show BadStavesWarning dialog", s.showBadStavesWarningDialog);
    writeSettingBool(k, "Bracket tuplets", s.bracketTuplets);
    writeSettingBool(k, "Scan in grey shades", s.scanInGreyShades);
    writeSettingBool(k, "Show startup dialog", s.showStartupDialog);
    writeSettingBool(k, "Show Scanned Page Warning dialog", s.showScannedPageWarningDialog);
    writeRecentFileKeys(k, s.recentFiles);
    openSettingsKey(nullptr, true);
}

// Unlike the full writers, it doesn't end the run when the section can't be opened: it returns,
// and the folders stay in memory for the write at shutdown. Other changed settings aren't stored
// by this call.
void writeDocumentFolders() {
    RegistryKey* key = openSettingsKey(kGlobalSettingsSection, true);
    if (!key) return;
    writeSettingString(*key, "Open Directory", settings.openDirectory);
    writeSettingString(*key, "Save Directory", settings.saveDirectory);
    openSettingsKey(nullptr, true);
}

// Stores the count and paths together, so the two agree in the store. A section that can't be
// opened is passed over as in writeDocumentFolders().
void writeRecentFiles() {
    RegistryKey* key = openSettingsKey(kGlobalSettingsSection, true);
    if (!key) return;
    writeRecentFileKeys(*key, settings.recentFiles);
    openSettingsKey(nullptr, true);
}

}  // namespace cx
