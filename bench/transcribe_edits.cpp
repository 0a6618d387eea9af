#include "bench/transcribe_edits.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/quiet_view_port.h"
#include "common/ui_state.h"
#include "platform/ui_bridge.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_store.h"
#include "trackview/barline_propagation.h"
#include "trackview/bars_and_tempo.h"
#include "trackview/edit_commands.h"
#include "trackview/editor_state.h"
#include "trackview/note_edit.h"
#include "trackview/undo_commands.h"
#include "trackview/scroll_zoom.h"
#include "trackview/view_mouse.h"
#include "trackview/view_mouse_internal.h"
#include "trackview/wave_view_geometry.h"
#include "trackview/wave_view_layout.h"

namespace cx::bench {

namespace {

// Numbers separated by commas; false unless there are exactly `count`.
bool parseNumbers(const std::string& text, std::size_t count, double* out) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t comma = text.find(',', at);
        // A comma must be missing at the last number and only there. With count 3, "1,2" fails at
        // the second number, where a comma is still due; with count 2, "1,2,3" fails there because
        // one is found.
        if ((comma == std::string::npos) != (i + 1 == count)) return false;
        const std::string part = text.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        char* end = nullptr;
        out[i] = std::strtod(part.c_str(), &end);
        // strtod reads an empty string as 0 and stops at its terminator, so emptiness needs its
        // own test. It also accepts "inf" and "nan", which isfinite turns away. On false, out may
        // already hold some of the numbers.
        if (part.empty() || !end || *end != '\0' || !std::isfinite(out[i])) return false;
        // After the last number comma is npos and this wraps to 0, but the loop ends before at is
        // used again.
        at = comma + 1;
    }
    return true;
}

// The keyboard as the pointer logic asks about it: Ctrl held.
class CtrlHeld : public UiStateProvider {
public:
    // Every other key reads as up, so the real keyboard has no say in the drag.
    bool isKeyDown(int key) override { return key == kKeyControl; }
    bool isEscapePressed() override { return false; }
    void setCursor(CursorShape) override {}
    void beep() override {}
    void setStatusBarText(const std::string&) override {}
};

// The console bridge that also notes whether the program told the user
// something (its refusals are such messages).
class TellingBridge : public ConsoleUiBridge {
public:
    TellingBridge() : ConsoleUiBridge(kAnswerNo) {}
    int messageBox(MessageKind kind, const std::string& caption, const std::string& text) override {
        // The flag is set and never cleared, so one bridge can answer for one edit only. Other
        // kinds of message leave it alone, and each message still goes on to the console bridge,
        // whose answer is returned.
        if (kind == MessageKind::Error || kind == MessageKind::Warning || kind == MessageKind::Information) told = true;
        return ConsoleUiBridge::messageBox(kind, caption, text);
    }
    bool told = false;
};

// While it lives, the pointer logic sees a view and a held Ctrl key; the
// view's zoom and scroll come back afterwards.
class PointerInView {
public:
    // The view's values are saved here, before the owner changes them, so the object has to be
    // created ahead of any zooming or scrolling.
    PointerInView() : zoom_(horizontalZoom()), scroll_(horzScrollPos()), pitchScroll_(waveViewLayout().pitchScrollPos) {
        setWaveViewPort(&port_);
        setUiStateProvider(&keys_);
    }
    ~PointerInView() {
        // The pointers to port_ and keys_ are withdrawn before those members die. They become null
        // and not whatever was set earlier, so two of these objects must not overlap.
        setUiStateProvider(nullptr);
        setWaveViewPort(nullptr);
        storeHorizontalZoom(zoom_);
        storeHorzScrollPos(scroll_);
        waveViewLayout().pitchScrollPos = pitchScroll_;
    }
    PointerInView(const PointerInView&) = delete;
    PointerInView& operator=(const PointerInView&) = delete;

private:
    QuietViewPort port_;
    CtrlHeld keys_;
    float zoom_;
    int scroll_;
    int pitchScroll_;
};

struct ClientPoint {
    int x = 0;
    int y = 0;
};

// Turns a time and a pitch into pixels of the visible area by taking both scroll positions off the
// content position. The result holds only until the next zoom or scroll.
ClientPoint clientPointAt(double seconds, int pitch) {
    const ViewGeometryNow g = viewGeometryNow();
    return {static_cast<int>(std::lround(timeToContentX(seconds))) - horzScrollPos(),
            pitchToY(pitch, g.key, g.k, g.axis) - waveViewLayout().pitchScrollPos};
}

// A press with Ctrl held at the start on the pitch's row, the drag of the
// new note's end to start + length, and the release.
bool drawNote(const TrackEdit& edit) {
    const TrackRecord& t = currentTrackRecord();
    // Kept so that the end of the function can tell whether exactly one note was added.
    const std::uint32_t before = t.noteCount;
    PointerInView view;
    // A pixel of 5 ms, the start in the middle of the view and the pitch's
    // row in the middle of the pitch pane.
    constexpr double kPixelsPerSecond = 200.0;
    // Dividing by the time scale makes zoom times scale come to 200 pixels a second: at a scale of
    // 32 the zoom is 6.25.
    storeHorizontalZoom(static_cast<float>(kPixelsPerSecond / waveViewLayout().timeScale));
    updateHorzScrollRange();
    // The 800 pixels are 4 s at this zoom. For a start close to the beginning of the track the
    // position stops at 0, and the note then sits further left in the view.
    storeHorzScrollPos(std::max(0, static_cast<int>(std::lround(timeToContentX(edit.start))) - 800));
    updateHorzScrollRange();
    updateVertScrollBars(false);
    {
        const ViewGeometryNow g = viewGeometryNow();
        const int y = pitchToY(edit.pitch, g.key, g.k, g.axis);
        centrePitchPaneOn(y, y, false);
    }
    // Both points are worked out only now, since zoom and both scroll positions have to be final.
    // A note of 0.5 s gives points 100 pixels apart on the same row.
    const ClientPoint from = clientPointAt(edit.start, edit.pitch);
    const ClientPoint to = clientPointAt(edit.start + edit.length, edit.pitch);
    const ViewGeometryNow g = viewGeometryNow();
    // Both ends are tested before any pointer event is sent, so a refusal here leaves the notes as
    // they were.
    if (!g.inNoteArea(from.x, from.y) || !g.inNoteArea(to.x, to.y)) {
        std::fprintf(stderr, "transcribe: --edit %s: the note lies outside the song or the view's pitches\n",
                     edit.text.c_str());
        return false;
    }
    // The move takes a content position, hence the scroll added back, while the presses below take
    // positions in the visible area.
    waveViewMouseMove(from.x + horzScrollPos(), from.y);
    waveViewMouseDown(from.x, from.y, kLeftPressCode);
    waveViewMouseDown(from.x, from.y, kDragStartCode);
    WaveViewLayout& l = waveViewLayout();
    // The drag step has no parameters and finds the pointer in the layout, so the end point is
    // stored there first. One step covers the whole way.
    l.mouseX = to.x;
    l.mouseY = to.y;
    // If the press started no drag, the step is left out, but the finish and the clearing of flags
    // still run; the note count below then reports the failure.
    if (waveViewDragRunning()) dragWaveViewItem();
    finishWaveViewDrag();
    clearWaveViewDragFlags();
    if (currentTrackRecord().noteCount != before + 1) {
        std::fprintf(stderr, "transcribe: --edit %s: no note was drawn there\n", edit.text.c_str());
        return false;
    }
    return true;
}

// The time selected, as a drag over it selects it, and deleted.
bool removeTime(const TrackEdit& edit) {
    const TrackRecord& t = currentTrackRecord();
    // The block count stands for the track's length: if it is the same after the deletion, no time
    // was removed.
    const std::uint32_t blocks = t.blockCount;
    clearNoteSelection();
    TimeSelection& ts = editorState().timeSelection;
    // A fresh selection drops what an earlier edit left behind, such as rangeMode or the bar
    // positions.
    ts = TimeSelection{};
    ts.start = static_cast<float>(edit.start);
    ts.end = static_cast<float>(edit.start + edit.length);
    ts.active = true;
    // This comes after the range is filled in, because the range is not passed along but read from
    // the editor state.
    selectNotesInTimeSelection(t, true);
    deleteEditSelection(false);
    if (currentTrackRecord().blockCount == blocks) {
        std::fprintf(stderr, "transcribe: --edit %s: no time was removed\n", edit.text.c_str());
        return false;
    }
    return true;
}

// While it lives, time editing asks the view's selection what a copy or a
// paste takes, as it does in the program's window.
class ViewSelectionForTimeEdits {
public:
    ViewSelectionForTimeEdits() : saved_(timeEditServices()) {
        TimeEditServices& te = timeEditServices();
        te.getEditTimeRange = [](double& start, double& end) { return getEditTimeRange(start, end); };
        te.isEntrySelected = [](std::uint32_t note, int entry) {
            return isNoteEntryTakenWithTime(static_cast<std::int32_t>(note), entry);
        };
    }
    ~ViewSelectionForTimeEdits() {
        // Only the two functions replaced above are put back, so a change made to another service
        // in the meantime survives.
        TimeEditServices& te = timeEditServices();
        te.getEditTimeRange = saved_.getEditTimeRange;
        te.isEntrySelected = saved_.isEntrySelected;
    }
    ViewSelectionForTimeEdits(const ViewSelectionForTimeEdits&) = delete;
    ViewSelectionForTimeEdits& operator=(const ViewSelectionForTimeEdits&) = delete;

private:
    TimeEditServices saved_;
};

// The time selected as a drag in the note area selects it, or bar N as a
// double-click in the notation row selects it, and copied (Edit > Copy).
bool copyTime(const TrackEdit& edit) {
    const TrackRecord& t = currentTrackRecord();
    clearNoteSelection();
    TimeSelection& ts = editorState().timeSelection;
    ts = TimeSelection{};
    if (edit.kind == TrackEdit::Kind::CopyBar) {
        // The bar count can exceed the stored barlines, so it is capped before it limits an index
        // into barEndTimes.
        const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
        if (edit.bar < 0 || static_cast<std::uint32_t>(edit.bar) >= bars) {
            std::fprintf(stderr, "transcribe: --edit %s: the track has %u bars\n", edit.text.c_str(), bars);
            return false;
        }
        // A bar starts where the one before it ends; bar 0 has none before it and starts at
        // firstBarTime. With bar ends at 2 and 4 s, bar 1 runs from 2 to 4 s.
        const float from = edit.bar == 0 ? t.firstBarTime : t.barEndTimes[edit.bar - 1];
        float start = -1.0f, end = -1.0f;
        // The lookup uses the middle of the bar, 3 s for a bar from 2 to 4 s, so that rounding at
        // a barline cannot pick the neighbour.
        barIndexAtTime((from + t.barEndTimes[edit.bar]) / 2.0f, &start, &end, false);
        ts.start = start;
        ts.end = end;
        ts.rangeMode = true;
    } else {
        ts.start = static_cast<float>(edit.start);
        ts.end = static_cast<float>(edit.start + edit.length);
    }
    ts.active = true;
    // The bar positions are derived from the seconds, so they are set after either branch has
    // chosen the range.
    ts.startBar = secondsToBarPosition(ts.start);
    ts.endBar = secondsToBarPosition(ts.end);
    selectNotesInTimeSelection(t, !ts.rangeMode);
    {
        // The block limits the borrowed selection functions to the copy itself; they are restored
        // before the result is looked at.
        const ViewSelectionForTimeEdits selection;
        copyEditRange(false);
    }
    if (timeClipboard().clipboardLength <= 0.0f) {
        std::fprintf(stderr, "transcribe: --edit %s: nothing was copied\n", edit.text.c_str());
        return false;
    }
    std::fprintf(stderr, "edit %s: copied %.3f-%.3f s\n", edit.text.c_str(), ts.start, ts.end);
    return true;
}

// A click in the notation row at the time, then Edit > Paste.
bool pasteTime(const TrackEdit& edit) {
    const std::uint32_t blocks = currentTrackRecord().blockCount;
    clearNoteSelection();
    TimeSelection& ts = editorState().timeSelection;
    ts = TimeSelection{};
    // Start and end are equal: the selection has no width and only marks the place of insertion.
    ts.start = ts.end = static_cast<float>(edit.start);
    ts.startBar = ts.endBar = secondsToBarPosition(ts.start);
    ts.active = true;
    ts.rangeMode = true;
    {
        const ViewSelectionForTimeEdits selection;
        pasteEditRange();
    }
    if (currentTrackRecord().blockCount == blocks) {
        std::fprintf(stderr, "transcribe: --edit %s: no time was pasted\n", edit.text.c_str());
        return false;
    }
    std::fprintf(stderr, "edit %s: pasted at %.3f s\n", edit.text.c_str(), ts.start);
    return true;
}

// The tempo read-out, then every track's first bar start, barlines and the
// tempo its bars give.
void printBarsOfEveryTrack(const std::string& heading) {
    const TrackDocumentState& d = trackDocument();
    std::fprintf(stderr, "%s: tempo %d\n", heading.c_str(), songTempoBpm());
    for (std::uint32_t k = 0; k < d.trackCount && k < kMaxTracks; ++k) {
        const TrackRecord& t = trackRecord(k);
        std::string text;
        const std::uint32_t count = std::min(t.barCount, kMaxBarlines);
        // At most 12 barlines are listed; " ..." below marks a longer list, and the count printed
        // is still the full one.
        for (std::uint32_t i = 0; i < count && i < 12; ++i) {
            char one[32];
            std::snprintf(one, sizeof one, " %.3f", t.barEndTimes[i]);
            text += one;
        }
        std::fprintf(stderr, "  track %u: first bar %.3f s, %u barlines%s%s, tempo %d\n", k, t.firstBarTime, count,
                     text.c_str(), count > 12 ? " ..." : "", tempoBpmOfTrack(d, k));
    }
}

}  // namespace

std::optional<TrackEdit> parseTrackEdit(const std::string& text) {
    TrackEdit edit;
    edit.text = text;
    const std::size_t colon = text.find(':');
    // Without a colon, substr up to npos takes the whole text as the name and the value stays
    // empty.
    const std::string name = text.substr(0, colon);
    const std::string value = colon == std::string::npos ? std::string() : text.substr(colon + 1);
    double n[3] = {};
    // A known name with bad numbers falls through the remaining tests, matches none of them and
    // ends at the final nullopt.
    if (name == "add-note" && parseNumbers(value, 3, n)) {
        edit.kind = TrackEdit::Kind::AddNote;
        edit.start = n[0];
        edit.length = n[1];
        edit.pitch = static_cast<int>(n[2]);
        // Comparing the number with its whole part rejects fractions: 60.5 becomes 60 and no
        // longer matches.
        if (edit.start < 0.0 || edit.length <= 0.0 || n[2] != edit.pitch || edit.pitch < 0 || edit.pitch > 127)
            return std::nullopt;
        return edit;
    }
    if (name == "remove-time" && parseNumbers(value, 2, n)) {
        edit.kind = TrackEdit::Kind::RemoveTime;
        edit.start = n[0];
        // The text gives two times, the edit keeps a length: "10,12.5" becomes start 10 and length
        // 2.5. An end at or before the start gives no positive length and is refused.
        edit.length = n[1] - n[0];
        if (edit.start < 0.0 || edit.length <= 0.0) return std::nullopt;
        return edit;
    }
    if (name == "copy-time" && parseNumbers(value, 2, n)) {
        edit.kind = TrackEdit::Kind::CopyTime;
        edit.start = n[0];
        edit.length = n[1] - n[0];
        if (edit.start < 0.0 || edit.length <= 0.0) return std::nullopt;
        return edit;
    }
    if (name == "copy-bar" && parseNumbers(value, 1, n)) {
        edit.kind = TrackEdit::Kind::CopyBar;
        edit.bar = static_cast<int>(n[0]);
        // The upper limit depends on the track and is left to copyTime.
        if (n[0] != edit.bar || edit.bar < 0) return std::nullopt;
        return edit;
    }
    if (name == "paste" && parseNumbers(value, 1, n)) {
        edit.kind = TrackEdit::Kind::Paste;
        edit.start = n[0];
        if (edit.start < 0.0) return std::nullopt;
        return edit;
    }
    // Testing for the colon itself, not for an empty value, refuses "undo:" as well.
    if (name == "undo" && colon == std::string::npos) {
        edit.kind = TrackEdit::Kind::Undo;
        return edit;
    }
    if (name == "strip-ends" && colon == std::string::npos) {
        edit.kind = TrackEdit::Kind::StripEnds;
        return edit;
    }
    if (name == "time-signature") {
        const std::size_t slash = value.find('/');
        if (slash == std::string::npos) return std::nullopt;
        char* end = nullptr;
        edit.numerator = static_cast<int>(std::strtol(value.substr(0, slash).c_str(), &end, 10));
        if (!end || *end != '\0') return std::nullopt;
        edit.denominator = static_cast<int>(std::strtol(value.substr(slash + 1).c_str(), &end, 10));
        if (!end || *end != '\0') return std::nullopt;
        // What the time-signature dialog offers.
        const int d = edit.denominator;
        if (edit.numerator < 1 || edit.numerator > 32 || (d != 2 && d != 4 && d != 8 && d != 16)) return std::nullopt;
        edit.kind = TrackEdit::Kind::TimeSignature;
        return edit;
    }
    return std::nullopt;
}

bool applyTrackEdit(const TrackEdit& edit) {
    if (trackDocument().trackCount == 0) {
        std::fprintf(stderr, "transcribe: --edit %s: there is no track to edit\n", edit.text.c_str());
        return false;
    }
    // Static, so the starting state is printed once per run, by the first edit that finds a track,
    // even if that edit is then refused.
    static bool laidShown = false;
    if (!laidShown) printBarsOfEveryTrack("as laid");
    laidShown = true;
    UiBridge& tool = uiBridge();
    // A new bridge for each edit, so that told starts out false.
    TellingBridge bridge;
    setUiBridge(&bridge);
    bool done = false;
    switch (edit.kind) {
        case TrackEdit::Kind::AddNote: done = drawNote(edit); break;
        case TrackEdit::Kind::RemoveTime: done = removeTime(edit); break;
        case TrackEdit::Kind::CopyTime:
        case TrackEdit::Kind::CopyBar: done = copyTime(edit); break;
        case TrackEdit::Kind::Paste: done = pasteTime(edit); break;
        // No result is looked at here or for the time signature, so done is simply set and a
        // refusal shows only through the bridge's flag.
        case TrackEdit::Kind::StripEnds: stripTrackEnds(); done = true; break;
        case TrackEdit::Kind::Undo: done = undoEdit(); break;
        // As the dialog's OK changes it: the whole track, the 4/4 and 2/2
        // symbols not chosen.
        case TrackEdit::Kind::TimeSignature:
            changeTimeSignature(edit.numerator, edit.denominator, false);
            done = true;
            break;
    }
    // The switch must not return early: bridge is local, and the previous one has to be back in
    // place before it goes out of scope.
    setUiBridge(&tool);
    // An edit that counts as done still fails if an error, warning or information message came up
    // during it. The line below is printed only in that case.
    if (!done || bridge.told) {
        if (done) std::fprintf(stderr, "transcribe: --edit %s was refused\n", edit.text.c_str());
        return false;
    }
    printBarsOfEveryTrack("edit " + edit.text);
    return true;
}

}  // namespace cx::bench
