/*
 * Builds the strip's display list from the shared layout, paint, pointer and input states. The
 * background goes in first, then the large texts, the tuning meter and the small texts. An empty
 * pointer label selects the visible time and bar range; otherwise the pointer's values are shown,
 * with a load warning during capture. Chained texts take their place from the text before them, so
 * the order of the pushes matters.
 */
#include "trackview/status_strip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/string_table.h"
#include "engine/analysis/pitch_arithmetic.h"
#include "playback/playback_state.h"
#include "playback/tracks_midi_writer_notes.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackview/bar_alignment.h"
#include "trackview/editor_state.h"
#include "trackview/view_pointer_state.h"
#include "trackview/wave_view_layout.h"

namespace cx {

namespace {

constexpr int kStringDash = 10299;
constexpr int kStringSlash = 10329;
constexpr int kStringBuffered = 10330;
constexpr int kStringProcessor = 10331;
constexpr int kStringCurrentView = 11509;
constexpr int kStringBars = 11510;

// Eight and two note lengths of the program's note-length constant.
constexpr double kC8 = 8.0 * 17.317154;
// Both constants divide the pitch's frequency f0 in tuningMeterSteps: f0 / kC8 is about 0.72 % of
// f0 and f0 / kC2 about 2.89 %, roughly half a semitone.
constexpr double kC2 = 2.0 * 17.317154;

PaneShape stripText(int x, int baseline, std::string text, std::uint32_t colour, PaneFont font) {
    return textShape(PaneSpace::Window, x, baseline, std::move(text), colour, font);
}

// x stays 0 because the text is placed by its gap from the preceding text, so nothing may be
// pushed between the two.
PaneShape chainedText(int gap, int baseline, std::string text, std::uint32_t colour, PaneFont font) {
    PaneShape s = stripText(0, baseline, std::move(text), colour, font);
    s.chained = true;
    s.chainGap = gap;
    return s;
}

// The bar position of a song time, through the track editor's conversion
// when it is there, else by the bars of the song's time signature.
double barPositionOf(double seconds) {
    // The result counts from 0, so the first bar covers 0 up to 1. Without a usable bar duration
    // it is 0, which also avoids a division by zero.
    if (const auto& toBar = waveViewPlaybackServices().timeToBarPosition) return toBar(seconds);
    const float perBar = barDurationOfTimeSignature();
    return perBar > 0.0f ? seconds / perBar : 0.0;
}

int songTempo(const DocumentTiming& timing) {
    if (const auto& tempo = tracksMidiServices().songTempoBpm) return tempo();
    return timing.timeSignature.tempo;
}

}  // namespace

// Returns 0 when there is no measured frequency or no pitch, so an unlit meter can mean either in
// tune or nothing to compare.
int tuningMeterSteps(float frequency, int pitch) {
    if (frequency == 0.0f || pitch <= 0) return 0;
    const double f0 = pitchToFrequency(static_cast<std::uint32_t>(pitch), 440.0f);
    const double f = frequency;
    if (f0 - f0 / kC8 <= f && f <= f0 + f0 / kC8) return 0;
    // Five steps span f0 / kC2, rounded to the nearest. With f0 at 440, 446 Hz gives 6 * 5 / 12.70
    // + 0.5 = 2.86, hence 2 boxes. Just outside the in-tune band of about 3.18 Hz the quotient is
    // already 1.25, so at least one box lights.
    const int n = std::min(5, static_cast<int>(std::trunc(std::fabs(f - f0) * 5.0 / (f0 / kC2) + 0.5)));
    return f < f0 ? -n : n;
}

PaneShapes computeStatusStrip(const PaintFrame& frame) {
    PaneShapes out;
    const WaveViewLayout& l = waveViewLayout();
    const WavePaintState& paint = wavePaintState();
    const WaveViewPointerState& pointer = waveViewPointerState();
    const InputFeedState& in = inputFeedState();
    const int height = l.bottomStripHeight;
    const int baseline = height - 6;
    const bool transcription = (viewModeValue() & kViewModeTranscription) != 0;
    out.push_back(fillShape(PaneSpace::Window, 0, 0, frame.client.width() + 1, height, 0x000000));

    // The large texts: the visible range, or the pointer's values.
    if (pointer.info.label.empty()) {
        out.push_back(stripText(150, baseline, formatMinSec(paint.viewStartTime), kStripGreen, PaneFont::StripLarge));
        out.push_back(chainedText(2, baseline, loadResString(kStringDash), kStripWhite, PaneFont::StripLarge));
        out.push_back(chainedText(2, baseline, formatMinSec(paint.viewEndTime), kStripGreen, PaneFont::StripLarge));
    } else {
        out.push_back(stripText(150, baseline, pointer.info.values[0], kStripGreen, PaneFont::StripLarge));
        if (!pointer.info.values[1].empty()) {
            // A captureStartPending of 0 or more counts as running input too, so the separator is
            // already the slash before capture is active.
            const bool inputRuns =
                in.captureActive || in.openingFile || in.midiDeviceRecording || in.captureStartPending >= 0;
            out.push_back(chainedText(2, baseline, loadResString(inputRuns ? kStringSlash : kStringDash), kStripWhite,
                                      PaneFont::StripLarge));
            out.push_back(chainedText(2, baseline, pointer.info.values[1], kStripGreen, PaneFont::StripLarge));
        }
        out.push_back(stripText(344, baseline, pointer.info.values[2], kStripGreen, PaneFont::StripLarge));
    }

    // The tuning meter.
    for (int i = 0; i < 10; ++i)
        out.push_back(fillShape(PaneSpace::Window, (i < 5 ? 450 : 454) + 12 * i, 6, 8, 16, kMeterUnlit));
    // The centre mark is lit whatever the tuning. It stands in the gap between the left boxes,
    // which end at 506, and the right ones, which start at 514.
    out.push_back(fillShape(PaneSpace::Window, 509, 4, 2, 20, kMeterLit));
    // Playback counts only when it is not the metronome's and no audio input is busy; otherwise a
    // note under the pointer is needed to light boxes.
    const bool playing = isPlaybackActive(true) && !isMetronomePlaybackActive(true) && !isAudioInputBusy();
    if ((pointer.hoverNote.note != -1 || playing) && pointer.pointerFrequency != 0.0f && pointer.pointerPitch != 0) {
        const int n = tuningMeterSteps(pointer.pointerFrequency, pointer.pointerPitch);
        for (int i = 0; i < std::abs(n); ++i) {
            // Lit boxes cover the unlit ones from the centre outwards: n = 2 lights x 514 and 526,
            // n = -2 lights 498 and 486.
            const int x = n > 0 ? 514 + 12 * i : 498 - 12 * i;
            out.push_back(fillShape(PaneSpace::Window, x, 6, 8, 16, kMeterLit));
        }
    }

    // The small texts.
    if (transcription) {
        char tempo[32];
        // The frame must carry a document in transcription mode, since it is dereferenced without
        // a test.
        std::snprintf(tempo, sizeof tempo, "%d QPM", songTempo(frame.document->timing));
        out.push_back(stripText(586, baseline, tempo, kStripWhite, PaneFont::StripSmall));
    }
    if (pointer.info.label.empty()) {
        out.push_back(stripText(6, baseline, loadResString(kStringCurrentView), kStripWhite, PaneFont::StripSmall));
        if (transcription) {
            // Turns the position counted from 0 into a bar number from 1: 3.6 becomes bar 4. Times
            // before the first bar are held at 1, and an end exactly on position 4.0 already names
            // bar 5.
            const int b1 = std::max(1, static_cast<int>(std::trunc(barPositionOf(paint.viewStartTime))) + 1);
            const int b2 = std::max(1, static_cast<int>(std::trunc(barPositionOf(paint.viewEndTime))) + 1);
            char bars[64];
            std::snprintf(bars, sizeof bars, "%s%d-%d", loadResString(kStringBars).c_str(), b1, b2);
            out.push_back(stripText(340, baseline, bars, kStripWhite, PaneFont::StripSmall));
        }
    } else {
        out.push_back(stripText(6, baseline, pointer.info.label, kStripWhite, PaneFont::StripSmall));
        out.push_back(stripText(392, baseline, pointer.info.detail, kStripWhite, PaneFont::StripSmall));
        const float buffered = in.lagSeconds;
        const float load = in.analysisLoad;
        // The warning needs at least one second buffered or a load of 90 %. A lag of 1.4 s at 50 %
        // load shows both figures; 0.2 s at 93 % shows the load alone.
        if (in.captureActive && (buffered >= 1.0f || load >= 0.9f)) {
            char text[128];
            if (buffered >= 1.0f)
                std::snprintf(text, sizeof text, "%s %.1fs  %s %.0f%%", loadResString(kStringBuffered).c_str(),
                              static_cast<double>(buffered), loadResString(kStringProcessor).c_str(),
                              100.0 * static_cast<double>(load));
            else
                std::snprintf(text, sizeof text, "%s %.0f%%", loadResString(kStringProcessor).c_str(),
                              100.0 * static_cast<double>(load));
            out.push_back(stripText(662, baseline, text, kStripRed, PaneFont::StripSmall));
        }
    }
    return out;
}

}  // namespace cx
