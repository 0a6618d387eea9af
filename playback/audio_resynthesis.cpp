/*
 * Sums harmonic groups and percussion events into a buffer of doubles and stores the result as 8-
 * or 16-bit PCM. CXPhaseVocoder_AdjustFrequencies sizes a zeroed buffer for the block range, lets
 * one of the two renderers add to it and hands it to updateWaveFile, which also rewrites the
 * header's sizes. Both renderers link groups that follow each other without a gap into chains: one
 * set of phases runs through a chain so its sines continue over the joins, and only the chain's
 * ends are faded. Blocks are absolute, and sample 0 of the buffer belongs to block a.
 */
#include "playback/audio_resynthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/ui_state.h"
#include "engine/analysis/block_time_base.h"
#include "engine/groups/group_playback.h"
#include "engine/groups/harmonic_group_access.h"
#include "engine/percussion/percussion_events.h"
#include "platform/ui_bridge.h"
#include "playback/harmonic_synthesis.h"
#include "playback/percussion_noise.h"
#include "playback/tracks_midi_writer_notes.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/track_store.h"
#include "trackdoc/wav_file_object.h"
#include "trackdoc/wave_io.h"

namespace cx {

namespace {

constexpr int kGeneratingAudioText = 10718;

// The fundamental of a group at a frame of its own (clamped to the group).
double fundamentalAt(const HarmonicGroup& g, std::int32_t frame) {
    // 0 also keeps a group without fundamentals out of every chain: valuesJoin wants a difference
    // strictly below a share of the smaller value, and 0 leaves no room for one.
    if (g.fundamental.empty()) return 0.0;
    // Widened to 64 bits so the subtraction cannot overflow. For a group starting at frame 10 with
    // 5 values, frame 9 reads index 0 and frame 20 reads index 4.
    const std::int64_t i = std::clamp<std::int64_t>(std::int64_t{frame} - g.startFrame, 0,
                                                    static_cast<std::int64_t>(g.fundamental.size()) - 1);
    return g.fundamental[static_cast<std::size_t>(i)];
}

// Both ways out of renderPerformance's track loop come through here, with the same flag that
// decided whether the progress display was opened.
void endRenderingFeedback(bool progressShown) {
    showArrowCursor();
    setStatusText(0);
    if (progressShown) uiBridge().closeProgress();
}

// A copy of an event placed at an absolute block and limited to end by
// endBlock. Frames cut from the start take their energies with them, so the
// copy's energies stay aligned with its frames. False when nothing remains
// or memory is short.
struct PlacedEvent {
    // After placeEvent, event.energies points into the vector below. The struct therefore has to
    // outlive the rendering of its event, and a plain copy of it would still point at the first
    // one's buffer.
    PercussionEvent event{};
    std::vector<float> energies;
};

// Cuts the head first, then the tail. Ten frames placed at 95 with limitStart 100 and endBlock 103
// lose 5 frames in front, leaving 5 from block 100 on, of which 3 fit; the energies copied are
// those of source frames 5 to 7.
bool placeEvent(const PercussionEvent& source, std::int64_t start, std::int64_t limitStart, std::int64_t endBlock,
                PlacedEvent& placed) {
    std::int64_t frames = source.frameCount;
    std::int64_t skip = 0;
    if (start < limitStart) {
        // An event that lies wholly before limitStart skips all its frames, so the count below
        // becomes 0 and the call returns false.
        skip = std::min(frames, limitStart - start);
        frames -= skip;
        start = limitStart;
    }
    // Negative when the event starts past endBlock; the next test catches that together with 0.
    frames = std::min(frames, endBlock - start);
    if (frames <= 0) return false;
    // Energies lie frame after frame, one value per band, so a frame offset is multiplied by this.
    // A reversed band range counts as no bands.
    const int bands = std::max(0, source.highBand - source.lowBand);
    placed.event = source;
    placed.event.startFrame = static_cast<std::int32_t>(start);
    placed.event.frameCount = static_cast<std::uint16_t>(frames);
    try {
        placed.energies.assign(static_cast<std::size_t>(frames * bands), 0.0f);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // A source without energies keeps the zeros assigned above.
    if (source.energies && bands > 0)
        std::copy_n(source.energies + skip * bands, frames * bands, placed.energies.begin());
    // Set only once the vector has its final size, since assign may move its storage; it also
    // replaces the pointer to the source's energies copied with the event.
    placed.event.energies = placed.energies.data();
    return true;
}

}  // namespace

// The outer loop takes the first selected group not yet rendered as the head of a chain, and the
// inner loop follows it to its end. Continuations are looked for only further on in the list, so
// the list's order decides which groups get chained.
bool renderSelectedGroups(std::span<double> out, std::uint32_t a, std::uint32_t b) {
    std::vector<HarmonicGroup>& list = activeGroupList();
    // Marks groups that a chain has taken, so the outer loop does not add them to the buffer a
    // second time.
    std::vector<bool> rendered(list.size(), false);
    HarmonicPhases phases{};
    for (std::size_t c = 0; c < list.size(); ++c) {
        if (rendered[c] || !groupHasSelection(&list[c])) continue;
        const HarmonicGroup* prev = nullptr;
        std::size_t current = c;
        // Phases restart for each chain and are then carried from group to group within it.
        phases.fill(0.0);
        bool first = true;
        while (true) {
            const HarmonicGroup& g = list[current];
            // The group that continues this one at the same pitch.
            std::size_t next = list.size();
            // endFrame is exclusive, so the last sounding frame is the one before it.
            const double endPitch = fundamentalAt(g, g.endFrame - 1);
            for (std::size_t k = current + 1; k < list.size(); ++k) {
                const HarmonicGroup& n = list[k];
                // Only an exact meeting counts: a group over frames 10 to 19 has endFrame 20 and
                // is continued by one whose startFrame is 20.
                if (rendered[k] || !groupHasSelection(&n) || n.startFrame != g.endFrame) continue;
                if (!valuesJoin(fundamentalAt(n, n.startFrame), endPitch)) continue;
                next = k;
                break;
            }
            const HarmonicGroup* nextGroup = next < list.size() ? &list[next] : nullptr;
            // A lone group gets both fades. In a chain of three the first only fades in, the
            // middle one has no fade and the last only fades out.
            const int flags = (first ? kSynthFadeIn : 0) | (nextGroup ? 0 : kSynthFadeOut);
            // A noteStart of -1 skips the part of the cloning that takes energy back from hidden
            // notes, leaving the smoothing. If no clone can be made this group stays silent, but
            // the chain goes on.
            if (auto clone = cloneGroupWithSharedHarmonics(g, prev, nextGroup, -1, 0))
                renderGroupHarmonics(out, *clone, a, b, true, flags, &phases, prev, nextGroup);
            rendered[current] = true;
            if (!nextGroup) break;
            prev = &g;
            current = next;
            first = false;
        }
    }
    return true;
}

// Works track by track through the notes in start order, which allows stopping at the first note
// from b on and searching only ahead for continuations. Each chord entry starts a chain unless an
// earlier chain already rendered it. After Escape, out holds whatever was added so far.
bool renderPerformance(std::span<double> out, std::uint32_t a, std::uint32_t b, bool selectedOnly,
                       bool useSelection) {
    // Comes before the cursor and status change, so there is nothing to undo, and keeps the
    // progress formula from dividing by zero.
    if (b <= a) return true;
    showWaitCursor();
    setStatusText(kGeneratingAudioText);
    const TrackDocumentState& doc = trackDocument();
    const double seconds = blockSpanSeconds(b, a);
    // Three seconds of audio show progress when whole tracks are rendered, but not with
    // useSelection, which needs more than five.
    const bool progress = (seconds > 1.0 && !useSelection) || seconds > 5.0;
    if (progress) {
        // Escape stops the rendering.
        uiBridge().showProgress(std::string(), std::string(), true);
        uiBridge().updateProgress(0);
    }

    std::vector<std::uint32_t> tracks;
    const std::uint32_t trackTotal = std::min<std::uint32_t>(doc.trackCount, kMaxTracks);
    if (useSelection) {
        // A current track outside the range leaves the list empty; nothing is rendered and the
        // call still succeeds.
        if (doc.currentTrack < trackTotal) tracks.push_back(doc.currentTrack);
    } else {
        for (std::uint32_t t = 0; t < trackTotal; ++t)
            if (doc.trackSelected[t]) tracks.push_back(t);
        if (tracks.empty())
            for (std::uint32_t t = 0; t < trackTotal; ++t) tracks.push_back(t);
    }
    // Signed, because the progress formula divides a value that is negative for a note starting
    // before a.
    const auto trackCount = static_cast<std::int64_t>(tracks.size());

    for (std::size_t T = 0; T < tracks.size(); ++T) {
        const std::uint32_t ti = tracks[T];
        TrackRecord& track = trackRecord(ti);
        const std::vector<int> order = sortNotesByStart(ti);
        // Chord entries already rendered as part of a chain.
        std::vector<std::array<bool, kMaxChordEntries>> rendered(track.noteCount);
        const auto blockOf = [](float t) { return static_cast<std::int64_t>(secondsToBlockClamped(t, 0.0)); };

        int visited = 0;
        for (std::size_t pos = 0; pos < order.size(); ++pos) {
            const auto n = static_cast<std::uint32_t>(order[pos]);
            if (!isTrackNoteValid(ti, n)) continue;
            NoteRecord& note = track.notes[n];
            const std::int64_t s = blockOf(note.soundStart);
            const std::int64_t e = blockOf(note.soundEnd);
            // Escape and progress are handled at every second valid note, to keep the calls into
            // the interface down.
            if (visited++ % 2 == 0) {
                if (isEscapePressed()) {
                    endRenderingFeedback(progress);
                    return false;
                }
                if (progress) {
                    // Each track gets an equal share of the 100. With two tracks and blocks 0 to
                    // 1000, a note at block 500 of the second track gives 25 + 50 = 75.
                    const std::int64_t p = (s - a) * 100 / trackCount / (std::int64_t{b} - a) +
                                           static_cast<std::int64_t>(T) * 100 / trackCount;
                    uiBridge().updateProgress(static_cast<int>(std::clamp<std::int64_t>(p, 0, 100)));
                }
            }
            // Only skipped, since a later note may still reach into the range; the next test can
            // end the loop because starts do not decrease.
            if (e <= a) continue;
            if (s >= b) break;

            for (int k = 0; k < note.chordEntryCount && k < kMaxChordEntries; ++k) {
                // The percussion events attached to the entry.
                for (std::int32_t id : note.chordEntries[k].harmonicRefs) {
                    // These events belong to the note being visited, so they are rendered before
                    // the test of the chain marks: a note whose partials already sounded in an
                    // earlier chain still needs its percussion.
                    const PercussionEvent* ev = findPercussionEvent(id);
                    if (!ev || (selectedOnly && !ev->selected)) continue;
                    PlacedEvent placed;
                    // An attached event counts its frames from the note's start, so s is added,
                    // and whatever sticks out of the note on either side is cut.
                    if (placeEvent(*ev, s + ev->startFrame, s, e, placed))
                        renderPercussionEvent(out, placed.event, a, b, selectedOnly, 3);
                }

                // The partials, as a chain through the notes that continue it.
                const bool wanted = !selectedOnly || isTrackNoteEntrySelected(ti, n, k);
                if (!wanted || rendered[n][k] || !note.chordEntries[k].envelope) continue;
                std::uint32_t cn = n;
                int ck = k;
                std::size_t cpos = pos;
                const HarmonicGroup* prevGroup = nullptr;
                HarmonicPhases phases{};
                bool first = true;
                while (true) {
                    NoteRecord& cnote = track.notes[cn];
                    const HarmonicGroup& g = *cnote.chordEntries[ck].envelope;
                    const std::int64_t cs = blockOf(cnote.soundStart);
                    const std::int64_t ce = blockOf(cnote.soundEnd);
                    // Group frames count from the note's start: a note at block 100 with endFrame
                    // 20 gives 120, the block just after the group. It is taken before the group
                    // is cut to the note's length.
                    const std::int64_t L = cs + g.endFrame;
                    const double level = groupLevelAtFrame(&g, g.endFrame - 1);

                    // The entry of a later note that starts where this one ends
                    // at nearly the same level.
                    std::uint32_t nn = 0;
                    int nk = -1;
                    std::size_t npos = 0;
                    // Goes through the later notes until an entry fits. Start order lets it stop
                    // at the first note that begins after this one's end or at b.
                    for (std::size_t q = cpos + 1; q < order.size() && nk < 0; ++q) {
                        const auto m = static_cast<std::uint32_t>(order[q]);
                        const NoteRecord& cand = track.notes[m];
                        const std::int64_t ms = blockOf(cand.soundStart);
                        if (ms > ce || ms >= b) break;
                        if (blockOf(cand.soundEnd) <= a) continue;
                        for (int j = 0; j < cand.chordEntryCount && j < kMaxChordEntries; ++j) {
                            const HarmonicGroup* cg = cand.chordEntries[j].envelope;
                            if (!cg || rendered[m][j] || (selectedOnly && !isTrackNoteEntrySelected(ti, m, j)))
                                continue;
                            const std::int64_t F = ms + cg->startFrame;
                            // An entry starting past the join ends the look at this note's
                            // entries; the search moves on to the next note.
                            if (F > L) break;
                            if (F != L || !valuesJoin(groupLevelAtFrame(cg, cg->startFrame), level)) continue;
                            nn = m;
                            nk = j;
                            npos = q;
                            break;
                        }
                    }
                    const HarmonicGroup* nextGroup = nk >= 0 ? track.notes[nn].chordEntries[nk].envelope : nullptr;
                    if (first) phases.fill(0.0);
                    const int flags = (first ? kSynthFadeIn : 0) | (nextGroup ? 0 : kSynthFadeOut);
                    // Has to come before the shift below: the cloning adds cs to the group's
                    // frames itself in order to find the hidden notes that overlap it.
                    if (auto clone = cloneGroupWithSharedHarmonics(g, prevGroup, nextGroup,
                                                                   static_cast<std::int32_t>(cs), ti)) {
                        // From here on the clone is in absolute blocks, as the synthesis expects.
                        // The stored group keeps its frames relative to the note.
                        clone->startFrame += static_cast<std::int32_t>(cs);
                        clone->endFrame += static_cast<std::int32_t>(cs);
                        // Frames ahead of the note's start are cut, then those from its end on, so
                        // the partials sound only while the note does.
                        if (clone->startFrame < cs)
                            cutGroupFrames(*clone, clone->startFrame, static_cast<std::int32_t>(cs - clone->startFrame));
                        if (clone->endFrame > ce && ce >= clone->startFrame)
                            cutGroupFrames(*clone, static_cast<std::int32_t>(ce),
                                           static_cast<std::int32_t>(clone->endFrame - ce));
                        // Reached with the end still too late when the group starts after the
                        // note's end. For a note over blocks 100 to 110 and a clone from 112 to
                        // 120 the cut above is skipped, and this empties the clone so that it is
                        // not rendered.
                        if (clone->endFrame > ce) clone->endFrame = clone->startFrame;
                        if (clone->frameCount() > 0)
                            renderGroupHarmonics(out, *clone, a, b, false, flags, &phases, prevGroup, nextGroup);
                    }
                    // Marked even when the clone failed, so no later chain or visit takes the
                    // entry up again.
                    rendered[cn][ck] = true;
                    if (!nextGroup) break;
                    // The neighbours handed on are the stored groups, not the shifted and cut
                    // clones.
                    prevGroup = &g;
                    cn = nn;
                    ck = nk;
                    cpos = npos;
                    first = false;
                }
            }
        }

        // The track's events that are not attached to a note, in time order.
        for (std::uint32_t i = 0; track.percussionEvents && i < track.percussionEventCount; ++i) {
            const PercussionEvent& ev = track.percussionEvents[i];
            // Must precede the test against b: attached events count from their note's start, so
            // their startFrame says nothing about the place in the track.
            if (ev.flags & kPercussionAttached) continue;
            if (ev.startFrame >= static_cast<std::int64_t>(b)) break;
            if (std::int64_t{ev.startFrame} + ev.frameCount <= a || (selectedOnly && !ev.selected)) continue;
            PlacedEvent placed;
            // Here startFrame is already absolute and the limits are the event's own span, so
            // nothing is cut and placeEvent only makes the copy.
            if (placeEvent(ev, ev.startFrame, ev.startFrame, std::int64_t{ev.startFrame} + ev.frameCount, placed))
                renderPercussionEvent(out, placed.event, a, b, selectedOnly, 3);
        }
    }
    endRenderingFeedback(progress);
    return true;
}

bool updateWaveFile(std::span<const double> samples, std::uint32_t start, std::uint32_t end, std::uint32_t count,
                    bool toTemp) {
    (void)end;
    // Held until the function returns, so whoever else takes this mutex does not meet the file
    // while its header is unscrambled or its sizes are out of step. Each return below scrambles
    // the header again first.
    std::lock_guard<std::mutex> lock(waveFileMutex());
    const std::filesystem::path path = trackWaveFilePath(toTemp);
    unscrambleTrackWaveHeader(toTemp);
    WaveIoInfo info;
    if (wioFileOpen(&info, path, 0) != kWioOk) {
        scrambleTrackWaveHeader(toTemp);
        return false;
    }
    // The layout is copied out here because the file is closed and then reopened for plain byte
    // writing.
    const WaveFormat format = info.format();
    const std::uint32_t dataOffset = info.dataOffset;
    const std::uint32_t dataSizeOffset = info.dataSizeOffset;
    const std::uint32_t factOffset = info.factOffset;
    wioFileClose(&info);
    const unsigned bits = format.bitsPerSample;
    // Never reads past the span, even if the caller asks for more.
    count = static_cast<std::uint32_t>(std::min<std::size_t>(count, samples.size()));

    // Common way out once the header has been unscrambled: closes the file if it is open,
    // scrambles the header and shows a message if there is one.
    const auto fail = [&](std::FILE* f, const char* text) {
        if (f) std::fclose(f);
        scrambleTrackWaveHeader(toTemp);
        if (text) showErrorText(text);
        return false;
    };
    // The conversion below knows just these two widths.
    if (bits != 8 && bits != 16) return fail(nullptr, nullptr);
    std::FILE* f = std::fopen(path.c_str(), "r+be");
    if (!f) return fail(nullptr, nullptr);
    // The file helpers return null on success and something else on failure. The sum is done in 64
    // bits; at 16 bits, sample 100 lies 200 bytes into the data.
    if (fileSeek(f, std::int64_t{dataOffset} + std::int64_t{start} * bits / 8) != nullptr) return fail(f, nullptr);

    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(std::size_t{count} * bits / 8);
    } catch (const std::bad_alloc&) {
        return fail(f, bits == 16 ? "Memory could not be allocated to store 16-bit wave data - updateWaveFile (1b)"
                                  : "Memory could not be allocated to store 8-bit wave data - updateWaveFile (1)");
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        const double x = samples[i];
        if (bits == 16) {
            // Clamped before the cast, since converting a double outside the target's range is
            // undefined; loud sums flatten at the limits instead of wrapping round.
            const auto v = static_cast<std::int16_t>(std::clamp(x, -32768.0, 32767.0));
            // Low byte first, as wave files store it, whatever the machine's own byte order.
            bytes[2 * i] = static_cast<std::uint8_t>(v & 0xFF);
            bytes[2 * i + 1] = static_cast<std::uint8_t>((static_cast<std::uint16_t>(v) >> 8) & 0xFF);
        } else {
            // 8-bit samples are unsigned around 128, and the extra half makes the cast round. 0
            // gives 128, 256 gives 129, and 32767 would give 256.5 and is held at 255.
            bytes[i] = static_cast<std::uint8_t>(std::clamp(128.5 + x / 256.0, 0.0, 255.0));
        }
    }
    if (!bytes.empty() && fileWrite(f, bytes.data(), bytes.size()) != nullptr) return fail(f, nullptr);

    // The header's sizes follow the samples written.
    const std::uint32_t dataSize = static_cast<std::uint32_t>(std::uint64_t{count} * bits / 8);
    bool ok = true;
    // Once one step fails, ok stays false and the remaining patches write nothing. An offset that
    // is not known is passed over without counting as a failure.
    const auto patch = [&](std::uint32_t offset, std::uint32_t value) {
        if (offset == kWioUnknown) return;
        ok = ok && fileSeek(f, offset) == nullptr;
        if (ok) fileWriteInt32(f, value);
    };
    patch(dataSizeOffset, dataSize);
    patch(factOffset, count);
    // The size at offset 4 leaves out the first 8 bytes of the file. With the data at 44 and 1000
    // samples of 16 bits it is 44 + 2000 - 8 = 2036.
    patch(4, dataOffset + dataSize - 8);
    // The patches do not look at the result of their writes; this check of the stream picks up a
    // failed one.
    ok = ok && fileStreamOk(f);
    // The close stands first so that it runs even when ok is already false, and a failure while
    // flushing counts too.
    ok = std::fclose(f) == 0 && ok;
    // Only after the close, when no buffered bytes are left that could lengthen the file again. It
    // drops old samples beyond the new data.
    ok = ok && truncateFile(path, std::int64_t{dataOffset} + dataSize) == nullptr;
    scrambleTrackWaveHeader(toTemp);
    return ok;
}

// Renders into memory first and touches the file only when that is complete. A mode other than the
// two known ones leaves the buffer at zero, so silence of the full length is written.
bool CXPhaseVocoder_AdjustFrequencies(std::uint32_t firstBlock, std::uint32_t endBlock, int mode, bool selectedOnly,
                                      bool useSelection) {
    showWaitCursor();
    // A reversed range renders nothing.
    const std::uint32_t count = endBlock > firstBlock ? blockSpanToSampleCount(endBlock, firstBlock) : 0;
    std::vector<double> samples;
    try {
        samples.assign(count, 0.0);
    } catch (const std::bad_alloc&) {
        showArrowCursor();
        setStatusText(0);
        showErrorText("Memory could not be allocated to store wave data - CXPhaseVocoder_AdjustFrequencies (3)");
        return false;
    }
    if (mode == kRenderSelectedGroups) {
        renderSelectedGroups(samples, firstBlock, endBlock);
    } else if (mode == kRenderPerformance) {
        // On Escape the scratch wave is left as it was, and renderPerformance has already restored
        // the cursor and the status line.
        if (!renderPerformance(samples, firstBlock, endBlock, selectedOnly, useSelection)) return false;
    }
    const bool written = updateWaveFile(samples, 0, count, count, true);
    showArrowCursor();
    return written;
}

}  // namespace cx
