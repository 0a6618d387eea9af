/*
 * Plays the score through the shared playback port and moves the view along with the sound.
 * toggleScorePlayback turns the chosen symbols, or the time of a pause, into a page, system and
 * bar, converts that to a stream offset for each staff, has the score written as a MIDI file and
 * starts it. scoreFollowTimer then looks up the elapsed time in the bar time table left by that
 * writing and repaints rows, turns the page or stops. Both share the start position, clock and
 * paused time in scorePlaybackState(). Table rows on the first page count from the start position,
 * so it must stay unchanged while the file plays.
 */
#include "playback/score_playback.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

#include "common/app_settings.h"
#include "common/data_folders.h"
#include "common/ui_clock.h"
#include "platform/ui_bridge.h"
#include "playback/playback_state.h"
#include "playback/score_midi_writer.h"
#include "score/score_document.h"
#include "score/score_document_observer.h"
#include "score/score_model.h"
#include "score/staff_record.h"

namespace cx {

namespace {

// 200 steps of 10 ms make the wait for the port to start at most 2 seconds, during which the
// calling thread is blocked.
constexpr int kStartWaitSteps = 200;
constexpr auto kStartWaitStep = std::chrono::milliseconds(10);
// Rows beyond this are not repainted by the follow.
constexpr int kMaxFollowRow = 64;

// A true result also means playbackPort is set, which is why callers use the port without testing
// it again.
bool scoreSegmentPlays() {
    const PlaybackState& s = playbackState();
    return s.segmentPlayerState == 1 && s.playbackPort;
}

void invalidateScoreWindow() {
    // Without a score window to hear it, the bridge is asked.
    if (scoreDocumentObservers().notify(&ScoreDocumentObserver::viewChanged) == 0)
        uiBridge().requestRepaint(RepaintTarget::ScoreView);
}

// A service that was not set counts as a no.
bool serviceTrue(const std::function<bool()>& f) { return f && f(); }

// Clamped so that loops over staves cannot run past the arrays sized by kStaffSlots.
int staffCountOf(const ScoreModel& m) { return std::clamp(m.staffCount, 0, kStaffSlots); }

// Calls f(offset, record) for each whole record of the stream from offset
// from on, until f returns false.
template <typename F>
void walkRecords(std::span<const std::uint8_t> stream, int version, int from, F&& f) {
    // An offset outside the stream visits no record; one equal to its size is accepted and gives
    // an empty walk.
    if (from < 0 || static_cast<std::size_t>(from) > stream.size()) return;
    RecordWalker walker(stream.subspan(static_cast<std::size_t>(from)), version);
    for (; !walker.atEnd(); walker.next()) {
        // The walker counts from the start of the subspan, so from is added back to give f an
        // offset into the whole stream.
        if (!f(from + static_cast<int>(walker.offset()), walker.record(), walker.length())) return;
    }
}

// Whether the staff's system (counted from offset from) has no symbols: it
// starts with a system break.
bool systemIsEmpty(std::span<const std::uint8_t> stream, int version, int from, int system) {
    int breaks = 0;
    bool empty = false;
    // System 0 has no break before it, so the very first record decides; for system 2 it is the
    // record after the second break. If the page or score ends before that record, the result is
    // false.
    bool nextDecides = system == 0;
    walkRecords(stream, version, from, [&](int, const std::uint8_t* r, int) {
        if (nextDecides) {
            empty = isSystemBreakByte(r[0]);
            return false;
        }
        if (isPageBreakByte(r[0]) || isEndOfScoreByte(r[0])) return false;
        if (isSystemBreakByte(r[0]) && ++breaks == system) nextDecides = true;
        return true;
    });
    return empty;
}

}  // namespace

ScorePlaybackState& scorePlaybackState() {
    static ScorePlaybackState state;
    return state;
}

// Assigns into the same object, so references obtained earlier stay valid. The port is not stopped
// here.
void resetScorePlaybackState() { scorePlaybackState() = ScorePlaybackState{}; }

ScorePlaybackServices& scorePlaybackServices() {
    static ScorePlaybackServices services;
    return services;
}

void resetScorePlaybackServices() { scorePlaybackServices() = ScorePlaybackServices{}; }

std::pair<int, int> scoreSystemAndBarAt(std::span<const std::uint8_t> stream, int version, int from, int upTo) {
    int system = 0, bar = 0;
    walkRecords(stream, version, from, [&](int at, const std::uint8_t* r, int) {
        // The record at upTo is not counted, so a chosen barline still belongs to the bar it
        // closes: with one barline before it the result is bar 1.
        if (at >= upTo) return false;
        if (isSystemBreakByte(r[0])) {
            ++system;
            bar = 0;
        } else if (isBarlineByte(r[0])) {
            ++bar;
        }
        return true;
    });
    return {system, bar};
}

// The inverse of scoreSystemAndBarAt, used to apply one staff's position to the others. For system
// 1, bar 2 it passes one system break and two barlines and returns the offset just after the
// second; system 0, bar 0 returns from itself.
int scoreOffsetOfSystemBar(std::span<const std::uint8_t> stream, int version, int from, int system, int bar) {
    int atSystem = 0, atBar = 0;
    int after = from;
    walkRecords(stream, version, from, [&](int at, const std::uint8_t* r, int length) {
        // Also stops once the system is passed: a staff with fewer bars than asked for gives the
        // start of its next system.
        if (atSystem > system || (atSystem == system && atBar >= bar)) return false;
        if ((r[0] & 7) != 0) return true;
        // The search stays on the page, so a missing position gives the offset after the last
        // record passed whose low three bits are clear.
        if (isPageBreakByte(r[0]) || isEndOfScoreByte(r[0])) return false;
        if (isSystemBreakByte(r[0])) {
            ++atSystem;
            atBar = 0;
        } else if (isBarlineByte(r[0])) {
            ++atBar;
        }
        after = at + length;
        return true;
    });
    return after;
}

bool barNumberAtPosition(int pageIndex, int staff, int offset, int& bars, int& systems) {
    bars = 0;
    systems = 0;
    const ScoreModel& m = scoreModel();
    if (staff < 0 || staff >= kStaffSlots) return true;
    const auto stream = m.stream(staff);
    // pageIndex counts from 0, while pageStartOffset takes pages counted from 1.
    const int from = pageStartOffset(m, pageIndex + 1, staff);
    walkRecords(stream, m.scoreFileVersion, from, [&](int at, const std::uint8_t* r, int) {
        // Unlike scoreSystemAndBarAt, this counts the record at offset itself, so a barline
        // reports the number of the bar it opens. invalidatePlayBarRows depends on that.
        if (at > offset) return false;
        if (isSystemBreakByte(r[0])) {
            ++systems;
            bars = 0;
        } else if (isBarlineByte(r[0])) {
            ++bars;
        }
        return true;
    });
    return true;
}

bool isScorePlaying(bool includePaused) {
    return (includePaused && scorePlaybackState().scorePausedPosition >= 0) || scoreSegmentPlays();
}

void setScorePlayImages(int look) {
    const auto& buttons = scorePlaybackServices().buttons;
    if (buttons && setPlayButtonLook(buttons(), -1, look) > 0) invalidateScoreWindow();
}

void stopScorePlayback() {
    ScorePlaybackState& sp = scorePlaybackState();
    // Cleared before the test for a playing file, so stopping also drops a pause. A caller that
    // wants to keep the paused time has to save it first.
    sp.scorePausedPosition = -1.0f;
    setScorePlayImages(kPlayLookIdle);
    if (!scoreSegmentPlays()) return;
    PlaybackState& s = playbackState();
    s.playbackPort->Stop();
    s.segmentPlayerState = 0;
    std::error_code ec;
    // The error code overload keeps a file that is missing or cannot be deleted from throwing.
    std::filesystem::remove(makeSharedPath(kPlaybackMidiFileName), ec);
    setScorePlayImages(kPlayLookIdle);
    releasePlaybackPoll(PlaybackPoll::ScoreView);
    invalidateScoreWindow();
}

void toggleScorePlayback() {
    ScoreModel& m = scoreModel();
    if (m.pageCount < 1 || m.currentPage < 1 || m.currentPage > m.pageCount) return;

    // Track playback and score playback exclude each other.
    if (isPlaybackActive(true)) {
        if (isMidiPlaybackActive(true)) stopMidiPlayback();
        if (isWavePlaybackActive(true)) stopWavePlayback();
        // The press is used up by stopping the other playback; the score does not start until the
        // next one.
        return;
    }

    PlaybackState& s = playbackState();
    ScorePlaybackState& sp = scorePlaybackState();
    // Pause.
    if (sp.scorePausedPosition < 0 && scoreSegmentPlays()) {
        // Hundredths of a second become seconds, the unit of the bar time table: started at 5000
        // and paused at 6249 gives (6249 + 1 - 5000) / 100 = 12.5.
        sp.scorePausedPosition = static_cast<float>(getTimeCs() + 1 - sp.scorePlayStartClock) / 100.0f;
        setScorePlayImages(kPlayLookPaused);
    }
    if (scoreSegmentPlays()) {
        // stopScorePlayback resets the paused position, so it is held here and put back
        // afterwards.
        const float held = sp.scorePausedPosition;
        stopScorePlayback();
        sp.scorePausedPosition = held;
        setScorePlayImages(held >= 0 ? kPlayLookPaused : kPlayLookIdle);
        if (held >= 0) return;
    }

    // Resume: from the bar that holds the paused time.
    bool resume = false;
    if (sp.scorePausedPosition >= 0) {
        // The table still describes the file that was paused; it has to be read before
        // writeScoreMidiFile below, which empties it.
        const auto& table = scoreMidiState().barTimeTable;
        const auto row = std::find_if(table.begin(), table.end(),
                                      [&](const BarTimeEntry& e) { return e.endTime > sp.scorePausedPosition; });
        if (row != table.end()) {
            ScorePlayStart& start = sp.scorePlayStart;
            // On a later page the row's system and bar are already absolute. On the start page
            // they count from the old start: from system 1, bar 3, a row of system 0, bar 2
            // resumes at system 1, bar 5, and a row of system 2, bar 1 at system 3, bar 1.
            if (row->page > start.page) {
                start.system = row->system;
                start.bar = row->bar;
            } else if (row->system > 0) {
                start.system += row->system;
                start.bar = row->bar;
            } else {
                start.system += row->system;
                start.bar += row->bar;
            }
            start.page = row->page;
            resume = true;
        }
    }
    sp.scorePausedPosition = -1.0f;
    setScorePlayImages(kPlayLookPlaying);
    if (scoreSegmentPlays()) {
        stopScorePlayback();
        return;
    }
    if (!s.playbackPort) {
        setScorePlayImages(kPlayLookIdle);
        return;
    }

    // Where each staff starts.
    const int staves = staffCountOf(m);
    const int version = m.scoreFileVersion;
    std::array<int, kStaffSlots> starts{};
    // A resume skips this block and so keeps the staff mask of the paused playback. Without a
    // matching table row, playback starts afresh from the current page.
    if (!resume) {
        const int page = m.currentPage;
        std::vector<ScorePlaySymbol> symbols;
        if (const auto& f = scorePlaybackServices().playStartSymbols) symbols = f();
        std::erase_if(symbols, [&](const ScorePlaySymbol& x) { return x.staff < 0 || x.staff >= staves; });
        // True for an empty list as well, so min_element below always has a symbol to return.
        const bool wholePage = std::all_of(symbols.begin(), symbols.end(), [](const ScorePlaySymbol& x) {
            return x.staff == 0;
        });
        sp.staffPlayMask.fill(0);
        sp.scorePlayStart = {page, 0, 0};
        if (wholePage) {
            // Staff 0 keeps its zero in the mask here.
            for (int staff = 1; staff < staves; ++staff) sp.staffPlayMask[static_cast<std::size_t>(staff)] = 1;
        } else {
            for (const ScorePlaySymbol& x : symbols) sp.staffPlayMask[static_cast<std::size_t>(x.staff)] = 1;
            // The symbol drawn first sets the starting system and bar for all staves, whichever
            // staff it is on.
            const ScorePlaySymbol& first = *std::min_element(
                symbols.begin(), symbols.end(),
                [](const ScorePlaySymbol& a, const ScorePlaySymbol& b) { return a.drawnIndex < b.drawnIndex; });
            const auto [system, bar] =
                scoreSystemAndBarAt(m.stream(first.staff), version, pageStartOffset(m, page, first.staff), first.offset);
            sp.scorePlayStart.system = system;
            sp.scorePlayStart.bar = bar;
            bool allStaves = appSettings().playbackSystems;
            if (!allStaves) {
                // Without the setting, all staves play only if each staff left out of the choice
                // is empty in that system; the first one with symbols ends the search.
                allStaves = true;
                for (int staff = 1; staff < staves && allStaves; ++staff) {
                    if (sp.staffPlayMask[static_cast<std::size_t>(staff)]) continue;
                    allStaves = systemIsEmpty(m.stream(staff), version, pageStartOffset(m, page, staff), system);
                }
            }
            if (allStaves) {
                for (int staff = 1; staff < staves; ++staff) sp.staffPlayMask[static_cast<std::size_t>(staff)] = 1;
            }
        }
    }
    const ScorePlayStart& start = sp.scorePlayStart;
    for (int staff = 0; staff < staves; ++staff) {
        starts[static_cast<std::size_t>(staff)] = scoreOffsetOfSystemBar(
            m.stream(staff), version, pageStartOffset(m, start.page, staff), start.system, start.bar);
    }

    const std::filesystem::path path = makeSharedPath(kPlaybackMidiFileName);
    if (!writeScoreMidiFile(scoreModel(), path, starts.data(), nullptr, sp.staffPlayMask.data(), true)) {
        setScorePlayImages(kPlayLookIdle);
        return;
    }

    s.segmentPlayerLoadState = 1;
    s.playbackPort->LoadMidiFile(path, true);
    const int played = s.playbackPort->Play();
    s.segmentPlayerState = 1;
    // A file that could not start is not waited for; the follow then ends it.
    for (int i = 0; played == 0 && i < kStartWaitSteps && s.playbackPort->IsPlaying() != 0; ++i)
        std::this_thread::sleep_for(kStartWaitStep);

    // Taken after the wait, so the port's starting delay does not push the follow ahead of the
    // sound.
    sp.scorePlayStartClock = getTimeCs();
    claimPlaybackPoll(PlaybackPoll::ScoreView);
    setScorePlayImages(kPlayLookPlaying);
}

bool scoreFollowTimer() {
    if (!scoreSegmentPlays()) return false;
    PlaybackState& s = playbackState();
    // A non-zero result is treated as not playing, here as in the wait after Play().
    if (s.playbackPort->IsPlaying() != 0) {
        stopScorePlayback();
        s.segmentPlayerState = 0;
        return false;
    }
    const ScorePlaybackServices& services = scorePlaybackServices();
    // Without a score window the sound goes on; there is just nothing to follow.
    if (!serviceTrue(services.scoreWindowExists)) return false;

    ScorePlaybackState& sp = scorePlaybackState();
    const double t = static_cast<double>(getTimeCs() - sp.scorePlayStartClock) / 100.0;
    const auto& table = scoreMidiState().barTimeTable;
    // The first bar ending after t is the current one. With ends at 2.0 and 4.0, t = 2.0 already
    // selects the second row.
    const auto row =
        std::find_if(table.begin(), table.end(), [&](const BarTimeEntry& e) { return e.endTime > t; });
    if (row == table.end()) {
        stopScorePlayback();
        return false;
    }

    ScoreBarPosition at{row->system, row->bar};
    // Rows on the start page are shifted by the start position, the bar only within the first
    // system. Starting at system 2, bar 3, a row of system 0, bar 1 becomes system 2, bar 4, and
    // system 1, bar 0 becomes system 3, bar 0.
    if (row->page == sp.scorePlayStart.page) {
        at.system = row->system + sp.scorePlayStart.system;
        if (row->system == 0) at.bar = row->bar + sp.scorePlayStart.bar;
    }
    ScoreModel& m = scoreModel();
    // Within the same bar nothing is repainted; true is returned only when the view had to move.
    if (at == sp.scorePlayPosition && row->page == m.currentPage) return false;

    const bool performance = serviceTrue(services.performanceMode);
    if (row->page == m.currentPage) {
        if (performance && services.performanceRegionSystems && services.scoreKeyCommand) {
            const auto [first, last] = services.performanceRegionSystems();
            if (at.system > last) services.scoreKeyCommand(kScoreKeyNextRegion);
            else if (at.system < first) services.scoreKeyCommand(kScoreKeyPreviousRegion);
        }
        // Read before the position is overwritten, so that a change of system repaints the row
        // left behind as well as the new one.
        const int previous = sp.scorePlayPosition.system;
        sp.scorePlayPosition = at;
        if (performance) {
            invalidateScoreWindow();
        } else {
            if (previous >= 0 && previous != at.system) invalidatePlayBarRows(previous);
            invalidatePlayBarRows(at.system);
        }
        return true;
    }

    if (performance) {
        if (services.scoreKeyCommand)
            services.scoreKeyCommand(row->page > m.currentPage ? kScoreKeyNextRegion : kScoreKeyPreviousRegion);
    } else if (services.showScorePage) {
        services.showScorePage(row->page);
    } else {
        // With no service to show the page, it is switched directly in the model and the view
        // state reset.
        m.currentPage = row->page;
        resetScoreViewState();
        invalidateScoreWindow();
    }
    return true;
}

void invalidatePlayBarRows(int system) {
    const ScorePlaybackServices& services = scorePlaybackServices();
    if (!services.drawnSymbols || !services.invalidateStaffRow) return;
    // Done before the rows and drawn symbols are read below.
    if (services.refreshSplitPaneHeight) services.refreshSplitPaneHeight();
    const ScoreModel& m = scoreModel();
    const ScorePlaybackState& sp = scorePlaybackState();
    const int bar = sp.scorePlayPosition.bar;
    // Without a row count nothing passes the range test at the end, so no row is repainted.
    const int rows = services.pageRowCount ? services.pageRowCount() : 0;
    const std::vector<DrawnSymbolPlace> symbols = services.drawnSymbols();
    for (int staff = 0; staff < staffCountOf(m); ++staff) {
        if (!sp.staffPlayMask[static_cast<std::size_t>(staff)]) continue;
        const auto stream = m.stream(staff);
        int remembered = -1;
        int taken = -1;
        bool decided = false;
        for (const DrawnSymbolPlace& d : symbols) {
            // Also skips drawn symbols whose offset no longer lies inside the stream.
            if (d.staff != staff || d.offset < 0 || static_cast<std::size_t>(d.offset) >= stream.size()) continue;
            if ((stream[static_cast<std::size_t>(d.offset)] & 7) != 0) continue;
            int bars = 0, systems = 0;
            barNumberAtPosition(m.currentPage - 1, staff, d.offset, bars, systems);
            if (systems > system) {
                taken = remembered;  // the system ends before the bar does
                decided = true;
                break;
            }
            if (systems != system) continue;
            if (bars == bar) {
                remembered = d.row;
            } else if (bars == bar + 1) {
                // The barline closing the bar counts as bar + 1, so for bar 2 the first symbol
                // reporting 3 supplies the row. If it has no row, the last one seen inside the bar
                // is used. Stopping here relies on a staff's symbols coming in stream order.
                taken = d.row >= 0 ? d.row : remembered;
                decided = true;
                break;
            }
        }
        // No closing barline was drawn, so the last row seen in the bar serves; it is -1 when the
        // bar has no symbols, and the staff is then left alone.
        if (!decided) taken = remembered;
        if (taken >= 0 && taken < rows && taken <= kMaxFollowRow) services.invalidateStaffRow(taken);
    }
}

}  // namespace cx
