/*
 * Turns the layout record, the zoom and scroll kept with the project and the current track's
 * length into positions on the time axis. The header columns set where the axis starts, and the
 * zoomed track length sets its width; the conversions between blocks, seconds and x build on both.
 * Content x ignores scrolling, while view x is content x minus the horizontal scroll position.
 * Nothing derived is cached except the measured instrument names, so a changed zoom or panel state
 * counts at the next call.
 */
#include "trackview/wave_view_layout.h"

#include <algorithm>
#include <cmath>

#include "engine/analysis/block_time_base.h"
#include "engine/groups/harmonic_group.h"
#include "playback/wave_level_envelope.h"
#include "trackdoc/input_busy.h"
#include "trackdoc/project_document.h"
#include "trackdoc/track_store.h"
#include "trackview/editor_state.h"
#include "trackview/track_editor_hooks.h"

namespace cx {

namespace {
WaveViewLayout layout;
}  // namespace

WaveViewLayout& waveViewLayout() { return layout; }
// Also forgets the measured names, but leaves zoom and scroll alone, since those live in the
// project's view state.
void resetWaveViewLayout() { layout = WaveViewLayout{}; }

float horizontalZoom() { return projectViewState().horizontalZoom; }
void storeHorizontalZoom(float zoom) { projectViewState().horizontalZoom = zoom; }
int horzScrollPos() { return projectViewState().horizontalScroll; }
void storeHorzScrollPos(int position) { projectViewState().horizontalScroll = position; }
int trackRowsScrollPos() { return projectViewState().trackRowsScroll; }
void storeTrackRowsScrollPos(int position) { projectViewState().trackRowsScroll = position; }
std::uint32_t viewModeValue() { return static_cast<std::uint32_t>(projectViewState().viewMode); }
std::uint32_t pitchLayoutValue() { return static_cast<std::uint32_t>(projectViewState().pitchLayout); }
std::uint32_t noteDisplayStyleValue() { return static_cast<std::uint32_t>(projectViewState().noteDisplayStyle); }

int waveStripOffset() {
    return waveLevelEnvelope().count() > 0 && !isAudioInputBusy() ? layout.waveStripHeight : 0;
}

bool harmonicGroupDisplayShown() {
    return editorState().harmonicGroupDisplay && !harmonicGroupLists().songGroups.empty();
}
bool leftPanelsShown() { return !harmonicGroupDisplayShown(); }
int instrumentColumnWidth() { return leftPanelsShown() ? layout.widestInstrumentNameWidth + 48 + 22 : 0; }
int pitchLabelColumnWidth() { return leftPanelsShown() ? 8 + 2 * layout.pitchRowHeight : 0; }
// With a widest name of 80 and a pitch row height of 12 this is (80 + 70) + (8 + 24) = 182.
int leftHeaderWidth() { return instrumentColumnWidth() + pitchLabelColumnWidth(); }

namespace {

std::vector<std::u16string> trackInstrumentNames() {
    std::vector<std::u16string> names;
    const TrackDocumentState& d = trackDocument();
    for (std::uint32_t i = 0; i < d.trackCount && i < kMaxTracks; ++i) {
        const TrackRecord& t = trackRecord(i);
        // The search stops at the array's end, so a name that fills the array needs no terminator.
        names.emplace_back(t.instrumentName,
                           std::find(t.instrumentName, t.instrumentName + kInstrumentNameLength, u'\0'));
    }
    return names;
}

void measureNames(std::vector<std::u16string> names) {
    const auto& measure = trackEditorHooks().instrumentNameWidth;
    // Returning before the flag is set lets a later call measure once a hook exists.
    if (!measure) return;
    int widest = 0;
    for (const std::u16string& name : names) widest = std::max(widest, measure(name));
    layout.widestInstrumentNameWidth = widest;
    layout.measuredInstrumentNames = std::move(names);
    layout.instrumentNamesMeasured = true;
}

}  // namespace

void measureInstrumentNames() { measureNames(trackInstrumentNames()); }

bool measureInstrumentNamesIfChanged() {
    std::vector<std::u16string> names = trackInstrumentNames();
    // The flag matters for a document without tracks, whose empty list would otherwise equal the
    // initial one.
    if (layout.instrumentNamesMeasured && names == layout.measuredInstrumentNames) return false;
    const int before = layout.widestInstrumentNameWidth;
    measureNames(std::move(names));
    return layout.widestInstrumentNameWidth != before;
}
int timeAxisStart() { return leftHeaderWidth() + layout.timeAxisLeftMargin; }

std::int32_t blockAtViewX(std::int32_t x) {
    const double span = static_cast<double>(layout.timeScale) * horizontalZoom();
    const int left = timeAxisStart() - horzScrollPos();
    if (x < left || span <= 0.0) return -1;
    // The added 1 takes the column's right edge: axis start 40, scroll 10, x 50 and span 4 give 21
    // / 4 = 5.25 s.
    const double t = (x - timeAxisStart() + horzScrollPos() + 1) / span;
    if (t > trackLengthSeconds()) return -1;
    return static_cast<std::int32_t>(secondsToBlockClamped(t, 0.0));
}

std::int32_t blockToViewX(std::int32_t block) {
    // Negative blocks count as block 0.
    const double t = std::max(0, block) * currentTrackRecord().blockDuration;
    return static_cast<std::int32_t>(timeToContentX(t)) - horzScrollPos();
}

double trackLengthSeconds() { return blockRangeToSeconds(0xFFFFFFFFu, 0); }

int axisWidthAt(float zoom) {
    const double w = std::trunc(static_cast<double>(zoom) * trackLengthSeconds() * layout.timeScale);
    // The cap keeps the conversion to int in range, and a NaN or infinite product gives 0.
    return std::isfinite(w) && w > 0.0 ? static_cast<int>(std::min(w, 2.0e9)) : 0;
}

int axisWidth() { return axisWidthAt(horizontalZoom()); }

double timeToContentX(double seconds) {
    const double t = trackLengthSeconds();
    const int w = axisWidth();
    if (t <= 0.0 || w <= 0) return timeAxisStart();
    // Scaling by the truncated width puts the track's end at start + W; times outside the track
    // are not clamped.
    return timeAxisStart() + seconds * w / t;
}

double contentXToTime(double x) {
    const int w = axisWidth();
    if (w <= 0) return 0.0;
    // An x left of the axis start gives a negative time.
    return (x - timeAxisStart()) / w * trackLengthSeconds();
}

}  // namespace cx
