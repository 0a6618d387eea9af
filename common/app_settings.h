// The application core's two settings sections, "General settings" (the
// preferences the user sets) and "Global settings" (window layout, dialogs
// shown, folders, recent files and score display switches). Both are read at
// start-up and written at shutdown; a section whose keys cannot be opened
// sets the quit flag after the store's message.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cx {

// The main window's placement as stored (44 bytes, little-endian 32-bit
// fields in this order); a length of 0 means none was stored.
struct WindowPlacementRecord {
    std::int32_t length = 0;
    std::int32_t flags = 0;
    std::int32_t showCommand = 0;
    std::int32_t minX = 0, minY = 0;
    std::int32_t maxX = 0, maxY = 0;
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
};

// A rectangle stored as four little-endian 32-bit values.
struct StoredRect {
    std::int32_t left = -1, top = -1, right = -1, bottom = -1;
};

constexpr int kMaxRecentFiles = 5;
constexpr int kDefaultAutoSavePeriod = 5;

struct AppSettings {
    // "General settings"
    int outputDragMode = 1;
    bool quickPrefs = false;  // read only
    bool splashScreen = true;
    bool playbackIgnoresRepeats = false;
    bool playbackSystems = true;
    bool useFretlabKeypad = false;  // cleared at every read, written only
    bool useNotaviewerKeypad = false;
    bool automaticPageMargins = true;
    int autoSavePeriod = kDefaultAutoSavePeriod;  // minutes, at least 1
    int midiPlaybackDevice = 0;

    // "Global settings"
    int detailWidth = 132, detailHeight = 194;
    int rhythmErrorsWidth = 200, rhythmErrorsHeight = 300;
    bool showBadTiming = false;
    bool showAttachment = true;
    bool showVoiceNumbers = true;
    bool shadeUnhighlightedMusic = false;
    bool translucentWindows = true;
    std::uint8_t openFilter = 0;
    std::uint8_t saveFilter = 0;
    std::string openDirectory;
    std::string saveDirectory;
    bool printGuitarTabRhythm = true;
    WindowPlacementRecord mainWindowPosition;
    bool showBppWarningDialog = true;
    StoredRect scanningPreviewArea;
    int previewResolution = 50;
    bool viewPalette = true;
    // Whether the "Detail" and "RhythmError" windows are shown. Both always
    // start hidden; the stored keys are written back from these at shutdown.
    bool viewFullDetail = false;
    bool viewRhythmErrors = false;
    int detailXOffset = -2, detailYOffset = 2;
    int paletteXOffset = -2, paletteYOffset = -2;
    int rhythmErrorsXOffset = 2, rhythmErrorsYOffset = -2;
    std::uint8_t detailAnchor = 1, paletteAnchor = 3, rhythmErrorsAnchor = 2;
    int scanResolution = 300;
    bool showBwWarningDialog = true;
    bool showPbWarningDialog = true;
    bool showWin2000256ColourWarningDialog = true;
    bool optimiseMidiForPlayback = true;
    bool oneVoicePerMidiTrack = false;
    bool showBtWarningDialog = true;
    bool showAccuracyWarningDialog = true;
    bool showHandwrittenWarningDialog = true;
    bool showDottedStavesWarningDialog = true;
    bool showBadStavesWarningDialog = true;
    bool bracketTuplets = true;
    // Most recent first, at most kMaxRecentFiles.
    std::vector<std::string> recentFiles;
    // Written at shutdown, never read: set at every read of the section.
    bool scanInGreyShades = true;
    bool showStartupDialog = false;
    bool showScannedPageWarningDialog = false;
};

AppSettings& appSettings();
// Back to the values before the first read (tests).
void resetAppSettings();

void readGeneralSettings();
void writeGeneralSettings();
void readGlobalSettings();
void writeGlobalSettings();
// Writes the "Open Directory" and "Save Directory" settings (read as a pair
// at start-up) to the store at once, so that the folders of the last open
// and save are where the next start's dialogs begin, also after a run that
// did not end normally.
void writeDocumentFolders();

// An automatic-save period below 1 minute becomes the default of 5.
int normaliseAutoSavePeriod(int minutes);

std::array<std::uint8_t, 44> encodeWindowPlacement(const WindowPlacementRecord& placement);
WindowPlacementRecord decodeWindowPlacement(const std::array<std::uint8_t, 44>& bytes);

}  // namespace cx
