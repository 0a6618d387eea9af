// The recording meter: a small floating window that shows, while audio is
// recorded or a file is opened, the input level as a scrolling history of
// coloured bars (red when too quiet or too loud, green in between), how
// much audio is buffered for MIDI input or that MIDI input falls behind, a
// hint when the level stays low, and in a plug-in session the notes being
// recognised. The capture step feeds the level history (trackdoc's capture
// state); this part sizes it when the meter shows, and says what to draw.
//
// Everything runs on the user-interface thread, as the capture step does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cx {

constexpr std::uint32_t kMeterMaxLevel = 255;

// The meter's own state. It reads the late-note figures of the live note
// echo and the names of the MIDI input devices where they are kept.
struct RecordingMeterState {
    std::int64_t shownAt = 0;  // centiseconds of the user-interface clock
    bool hintDismissed = false;
    // The current track's note count when the plug-in session started.
    std::int32_t sessionFirstNote = 0;
    std::string title;
};
RecordingMeterState& recordingMeterState();
void resetRecordingMeterState();

// The latency of the analysis in seconds: the frame length of the deepest
// analysis level the engine would use at 22050 Hz.
float computeRecordingLatency();
// The bars of history for a latency; half as many while a file is opened.
// Kept within 1 .. the history's capacity.
std::uint32_t meterHistoryLengthFor(float latency, bool opening);

// What showing the meter does to its state: sizes and clears the history,
// remembers when, and builds the title.
void prepareRecordingMeter(std::int64_t now);
// The title: the plug-in's or the wave file's sound level, or the device's.
std::string recordingMeterTitle();
// The name of the device being recorded from.
std::string recordingDeviceName();

// The colour of a level (0xRRGGBB): red to yellow to green, green, green to
// yellow to red.
std::uint32_t meterLevelColour(std::uint32_t level);

struct MeterRect {
    int left = 0, top = 0, width = 0, height = 0;
    std::uint32_t colour = 0;
};
struct MeterText {
    int x = 0, y = 0;
    std::string text;
    std::uint32_t colour = 0;
    bool baseline = false;  // y is the baseline (else the text's top)
};
struct MeterNoteBar {
    MeterRect rect;
    int weight = 255;
    bool pressed = false;
};
// One paint of the meter's client area of width x height.
struct MeterPicture {
    std::uint32_t background = 0x202020;
    std::vector<MeterRect> bars;  // one per history entry with a level
    std::vector<std::uint32_t> levels;  // the levels shown, oldest first
    int fontSize = 0;  // "Arial" in tenths of a point
    std::vector<MeterText> texts;
    std::vector<MeterNoteBar> notes;
};
MeterPicture computeRecordingMeter(int width, int height, std::int64_t now);

}  // namespace cx
