// The project file writer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/safe_save.h"
#include "common/save_failure_message.h"
#include "common/ui_clock.h"
#include "common/ui_state.h"
#include "platform/disk_space.h"
#include "platform/ui_bridge.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"

namespace cx {

namespace {

// Piece size in bytes, 1,048,576, handed to fileCopyData when a track's wave file is copied into
// the project.
constexpr std::int64_t kCopyPiece = 1 << 20;
constexpr int kSavingBackupText = 10486;
constexpr int kSavingFileText = 10492;
constexpr int kBackupFailedText = 10487;
constexpr int kSaveFailedText = 10483;
constexpr int kLowSpaceText = 10482;

// The added 1 stores the terminating zero too, so the text ends itself in the file and needs no
// length word.
void writeText(std::FILE* f, const char* text) { fileWrite(f, text, std::strlen(text) + 1); }

void writeZeros(std::FILE* f, int count) {
    for (int i = 0; i < count; ++i) fileWriteByte(f, 0);
}

// The format goes through encodeWaveFormat into a buffer of fixed size, so the padding and layout
// of the struct in memory never reach the file.
void writeWaveFormat(std::FILE* f, const WaveFormat& format) {
    unsigned char bytes[kWaveFormatBytes];
    encodeWaveFormat(format, bytes);
    fileWrite(f, bytes, sizeof bytes);
}

// Each entry takes 28 bytes however many of its values are in use: the zero bytes round each run
// of single bytes up to four. Changing a field's width here shifts everything after it in the
// file.
void writeNoteValue(std::FILE* f, const NoteValueEntry& v) {
    fileWriteByte(f, v.valueCode);
    fileWriteByte(f, v.dots);
    writeZeros(f, 2);
    fileWriteInt32(f, v.bar);
    fileWriteInt32(f, v.beamOrBars);
    fileWriteInt32(f, v.displayFlag);
    fileWriteByte(f, v.tupletNormal);
    fileWriteByte(f, v.tupletActual);
    writeZeros(f, 2);
    fileWriteInt32(f, v.tupletPosition);
    fileWriteByte(f, v.tupletUnitCode);
    writeZeros(f, 3);
}

// The count is stored exactly as held, but the entries that follow are limited to 0..capacity.
// With a capacity of 8, a count of 10 is written as 10 followed by 8 entries, and a count of -1 is
// written as -1 followed by none. Reading the list back therefore needs the same clamp.
void writeNoteValues(std::FILE* f, const NoteValueEntry* values, std::int32_t count, int capacity) {
    fileWriteInt32(f, static_cast<std::uint32_t>(count));
    const int stored = std::clamp<std::int32_t>(count, 0, capacity);
    for (int i = 0; i < stored; ++i) writeNoteValue(f, values[i]);
}

// A harmonic group is stored in one of two forms. An undo snapshot holds only an id, with -1 for a
// null group or when no id service is set. Other files hold whatever the registered writer puts
// out, and its failure is the only way this returns false.
bool writeEnvelope(std::FILE* f, const HarmonicGroup* group, bool undoSnapshot) {
    const ProjectFileServices& s = projectFileServices();
    if (undoSnapshot) {
        const std::int32_t id = group && s.harmonicGroupId ? s.harmonicGroupId(group) : -1;
        fileWriteInt32(f, static_cast<std::uint32_t>(id));
        return true;
    }
    if (s.writeHarmonicGroup) return s.writeHarmonicGroup(f, group);
    fileWriteInt32(f, 0);  // an absent group
    return true;
}

// Writes one note field by field in file order. False means an envelope could not be written; the
// record then stops part way, and the failure travels up through writeTrack so that the save is
// never committed.
bool writeNote(std::FILE* f, const NoteRecord& n, bool undoSnapshot) {
    fileWriteFloat(f, n.start);
    fileWriteFloat(f, n.end);
    fileWriteFloat(f, n.soundStart);
    fileWriteFloat(f, n.soundEnd);
    // The limit is applied before the count is written, so the stored byte always equals the
    // number of chord entries that follow it.
    const int entries = std::min<int>(n.chordEntryCount, kMaxChordEntries);
    fileWriteByte(f, entries);
    writeZeros(f, 3);
    for (int k = 0; k < entries; ++k) {
        const ChordEntry& e = n.chordEntries[k];
        fileWriteFloat(f, e.frequency);
        fileWriteByte(f, e.pitch);
        writeZeros(f, 3);
        fileWriteInt32(f, static_cast<std::uint32_t>(e.amplitude));
        if (!writeEnvelope(f, e.envelope, undoSnapshot)) return false;
        for (std::int32_t ref : e.harmonicRefs) fileWriteInt32(f, static_cast<std::uint32_t>(ref));
    }
    fileWriteInt32(f, static_cast<std::uint32_t>(n.instrumentIndex));
    fileWriteByte(f, n.midiVoice);
    writeZeros(f, 3);
    writeNoteValues(f, n.noteValues, n.noteValueCount, kMaxNoteValues);
    writeNoteValues(f, n.extraNoteValues, n.extraNoteValueCount, kMaxExtraNoteValues);
    for (float m : n.matchLevels) fileWriteFloat(f, m);
    fileWriteFloat(f, n.chordId);
    fileWrite(f, n.confidence, sizeof n.confidence);
    fileWriteByte(f, n.noteFlags);
    fileWriteByte(f, n.staff);
    fileWriteByte(f, n.voice);
    writeZeros(f, 1);
    return true;
}

// A file that is missing or cannot be measured counts as 0 bytes, so it adds nothing to the size
// estimate instead of stopping the save.
std::int64_t fileBytes(const std::filesystem::path& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    return ec ? 0 : static_cast<std::int64_t>(size);
}

// The whole ".fw" file of a track as it is on disc; size 0 when there is none.
bool writeEmbeddedWave(std::FILE* f, std::uint32_t track) {
    const TrackRecord& t = trackRecord(track);
    const auto path = trackTempFilePath(static_cast<std::int32_t>(track), "fw");
    // A track flagged as having no wave audio is not even looked up on disc. A file that fails to
    // open is treated the same way: a size of 0 is written and the track still counts as saved.
    std::FILE* wave = (t.flags & kTrackNoWaveAudio) ? nullptr : fileOpen(path, kFileRead, false);
    if (!wave) {
        fileWriteInt32(f, 0);
        return true;
    }
    const std::int64_t size = fileSize(wave);
    // The length is stored in 32 bits ahead of the data, so a wave file of 4 GiB or more, or one
    // whose size cannot be read, fails the save instead of getting a length that does not match
    // its bytes.
    bool ok = size >= 0 && size <= static_cast<std::int64_t>(UINT32_MAX);
    if (ok) {
        fileWriteInt32(f, static_cast<std::uint32_t>(size));
        ok = fileCopyData(f, wave, size, kCopyPiece) == 1;
    }
    fileClose(wave);
    return ok;
}

// Writes one track: notes, bar lines, settings, then the optional parts. Which optional parts
// appear depends on backupMagic and undoSnapshot, so a change here has to keep the three kinds of
// file apart.
bool writeTrack(std::FILE* f, std::uint32_t index, bool backupMagic, bool undoSnapshot, int& notesDone,
                bool showProgress) {
    const TrackDocumentState& d = trackDocument();
    const TrackRecord& t = trackRecord(index);
    fileWriteInt32(f, t.noteCount);
    for (std::uint32_t j = 0; j < t.noteCount; ++j) {
        if (!writeNote(f, t.notes[j], undoSnapshot)) return false;
        if (showProgress && (j % 16) == 0) {
            // Each track gets an equal share of the bar, whatever its note count. For note 100 of
            // 200 in track 1 of 4 tracks, 100 * 100 / 4 / 200 gives 12 and 1 * 100 / 4 gives 25,
            // so 37 is shown. The loop runs only when noteCount is above zero, which keeps the
            // division valid.
            const int percent = static_cast<int>(j * 100 / d.trackCount / t.noteCount + index * 100 / d.trackCount);
            uiBridge().updateProgress(percent);
        }
        ++notesDone;
    }
    // The capped number is what gets written, so it matches the pairs of end time and fit value
    // that follow.
    const std::uint32_t bars = std::min(t.barCount, kMaxBarlines);
    fileWriteInt32(f, bars);
    for (std::uint32_t b = 0; b < bars; ++b) {
        fileWriteFloat(f, t.barEndTimes[b]);
        fileWriteDouble(f, t.barFitValues[b]);
    }
    fileWriteFloat(f, t.firstBarTime);
    for (char16_t c : t.instrumentName) fileWriteInt16(f, c);
    fileWriteByte(f, static_cast<std::uint8_t>(t.keySignature));
    // The window words: the three buffers (never read back), first and end block.
    fileWriteInt32(f, 0);
    fileWriteInt32(f, 0);
    fileWriteInt32(f, 0);
    fileWriteInt32(f, t.windowFirstBlock);
    fileWriteInt32(f, t.windowEndBlock);
    writeZeros(f, 4);
    fileWriteDouble(f, t.blockDuration);
    fileWriteInt32(f, t.blockSize);
    fileWriteInt32(f, t.blockCount);
    fileWriteFloat(f, t.binBaseFrequency);
    fileWriteFloat(f, t.binStep);
    fileWriteFloat(f, t.minFrequency);
    fileWriteFloat(f, t.maxFrequency);
    fileWriteInt32(f, t.analysisBlockSize);
    fileWriteInt32(f, t.lowAmplitudeRemoval);
    writeWaveFormat(f, t.waveFormat);
    writeZeros(f, 2);
    fileWriteByte(f, t.flags);
    fileWriteByte(f, t.tempFileNumber);
    // The wave is embedded only in a full project file, and only by the track whose own index is
    // its temp file number. In other cases nothing is written here, not even a zero size, so the
    // flags and temp file number just before it are needed to tell whether a size word comes next.
    if (!backupMagic && !undoSnapshot && t.tempFileNumber == index) {
        if (!writeEmbeddedWave(f, index)) return false;
    }
    fileWriteByte(f, t.staffCount);
    writeZeros(f, 3);
    fileWriteInt32(f, static_cast<std::uint32_t>(t.nextChordId));
    fileWriteInt32(f, static_cast<std::uint32_t>(t.reserved));
    // An undo snapshot leaves out the float lists together with their count word, so the track
    // ends at the reserved word.
    if (!undoSnapshot) {
        // A null array is stored as a count of 0, whatever the count field says; the same is done
        // below for each list's values.
        const std::uint32_t lists = t.floatLists ? t.floatListCount : 0;
        fileWriteInt32(f, lists);
        for (std::uint32_t l = 0; l < lists; ++l) {
            const FloatList& list = t.floatLists[l];
            const std::uint32_t n = list.values ? list.count : 0;
            fileWriteInt32(f, n);
            for (std::uint32_t i = 0; i < n; ++i) fileWriteFloat(f, list.values[i]);
        }
    }
    return true;
}

bool writePercussionEvents(std::FILE* f, std::uint32_t track) {
    const TrackRecord& t = trackRecord(track);
    const auto& write = projectFileServices().writePercussionEvent;
    // With no event writer registered, or no event array, the count is 0, so the count never
    // announces events that do not follow.
    const std::uint32_t count = (write && t.percussionEvents) ? t.percussionEventCount : 0;
    fileWriteInt32(f, count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!write(f, track, i)) return false;
    }
    return true;
}

void writeDocumentSection(std::FILE* f) {
    const DocumentTiming& timing = documentTiming();
    const ProjectViewState& view = projectViewState();
    const WaveFormat& current = inputFeedState().currentWaveFormat;
    // A format equal to a default-constructed one stands for no current format. The flag word
    // written below records this, and the encoded format follows further down only when that flag
    // is 1.
    const bool hasCurrentFormat = !(current == WaveFormat{});
    fileWriteInt32(f, static_cast<std::uint32_t>(timing.timeSignature.numerator));
    fileWriteInt32(f, static_cast<std::uint32_t>(timing.timeSignature.denominator));
    fileWriteInt32(f, timing.timeSignatureType != 0 ? 1 : 0);
    fileWriteInt32(f, trackDocument().keySignatureSet ? 1 : 0);
    fileWriteInt32(f, hasCurrentFormat ? 1 : 0);
    // The document's state as it is now, not as the last file read left it.
    for (const std::int32_t word : currentWaveWordsOfDocument()) fileWriteInt32(f, static_cast<std::uint32_t>(word));
    const auto& hiresState = projectFileServices().hiresFrameState;
    // Without a registered service the default values are written, so these five words keep their
    // place in the file.
    const HiresFrameWords hires = hiresState ? hiresState() : HiresFrameWords{};
    fileWriteFloat(f, hires.hzPerBin);
    fileWriteInt32(f, static_cast<std::uint32_t>(hires.frameCount));
    fileWriteInt32(f, static_cast<std::uint32_t>(hires.binsPerFrame));
    fileWriteInt32(f, static_cast<std::uint32_t>(hires.hop));
    fileWriteInt32(f, static_cast<std::uint32_t>(hires.firstSample));
    if (hasCurrentFormat) writeWaveFormat(f, current);
    fileWriteInt32(f, static_cast<std::uint32_t>(timing.timeSignature.tempo));
    fileWriteInt32(f, 1);  // view state present
    fileWriteInt32(f, static_cast<std::uint32_t>(view.noteDisplayStyle));
    fileWriteInt32(f, static_cast<std::uint32_t>(view.pitchLayout));
    fileWriteInt32(f, static_cast<std::uint32_t>(view.viewMode));
    fileWriteInt32(f, static_cast<std::uint32_t>(view.horizontalScroll));
    fileWriteInt32(f, static_cast<std::uint32_t>(view.trackRowsScroll));
    fileWriteFloat(f, view.horizontalZoom);
}

// Gives a rough size in bytes, not an exact one. A single track with 100 bars and 500 notes comes
// to 1,638,800 + 1,870,000 + 152, and the closing 16,384 makes it 3,525,336. The LL constants keep
// the products in 64 bits. Temp file sizes are added only on request.
std::int64_t estimateSize(bool includeFiles) {
    const TrackDocumentState& d = trackDocument();
    std::int64_t estimate = 0;
    for (std::uint32_t i = 0; i < d.trackCount; ++i) {
        const TrackRecord& t = trackRecord(i);
        estimate += 16388LL * t.barCount + 3740LL * t.noteCount + 152;
        if (includeFiles) {
            const auto number = static_cast<std::int32_t>(i);
            if (!(t.flags & kTrackNoWaveAudio)) estimate += fileBytes(trackTempFilePath(number, "fw"));
            estimate += fileBytes(trackTempFilePath(number, "ft"));
            estimate += fileBytes(trackTempFilePath(number, "fi"));
            estimate += 60;
        }
    }
    return estimate + 16384;
}

}  // namespace

// Saves the whole document and returns true only after the commit succeeded. The backupMagic
// choice shows in the file's opening text, but undoSnapshot is recorded nowhere in the file, so
// whoever reads a snapshot must already know that it is one.
bool writeProjectFile(const std::filesystem::path& path, bool quiet, bool backupMagic, bool undoSnapshot) {
    // Leaves before the cursor, status text or progress display has been touched, so there is
    // nothing to restore.
    if (isInputRunning()) return false;
    const TrackDocumentState& d = trackDocument();
    const bool visible = !quiet && !undoSnapshot;

    if (!undoSnapshot) {
        showWaitCursor();
        const int text = quiet ? kSavingBackupText : kSavingFileText;
        setStatusText(text);
        if (!quiet) uiBridge().showProgress(loadResString(text), "");
    }

    bool success = false;
    bool written = false;  // the file was made, so a failure came while writing it
    bool told = false;     // the reason was already given in a message of its own
    std::uint64_t reached = 0;  // how long the file had grown when the writing stopped
    const std::int64_t estimate = estimateSize(visible);
    const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    // The work sits in a lambda so that every early return still reaches the code below that
    // restores the cursor, status text and progress display. SafeSave is also destroyed when the
    // lambda ends, before the free space is looked at again.
    [&] {
        const auto free = freeDiskSpace(folder);
        // When the free space cannot be determined the save goes ahead, and a full disc is then
        // noticed through the stream check.
        if (free && static_cast<std::int64_t>(*free) < estimate) {
            showInfoMessage(kLowSpaceText, static_cast<int>(std::max<std::int64_t>(1, estimate >> 20)));
            told = true;
            return;
        }
        // The crash backup and the undo buffer's snapshots are the program's
        // own files: a link in their place gives way to the new file.
        SafeSave save(path, backupMagic ? SafeSave::Links::Replaced : SafeSave::Links::Followed);
        std::FILE* f = save.file();
        if (!f) {
            if (!quiet) showCannotSaveFile(path);
            told = true;
            return;
        }
        written = true;
        // Has to run while the stream is still open, so before the commit. A failed ftell returns
        // -1, which is recorded as 0.
        const auto measure = [&] { reached = static_cast<std::uint64_t>(std::max(0L, std::ftell(f))); };
        writeText(f, backupMagic ? kProjectBackupMagic : kProjectMagic);
        writeText(f, kProjectSignature);
        fileWriteByte(f, kProjectFileVersion);
        if (backupMagic) {
            // Byte j is the low byte of j times the clock, so the first one is always 0 and two
            // backups of the same document can differ here.
            for (int j = 0; j < kProjectBackupFillerBytes; ++j)
                fileWriteByte(f, static_cast<int>((j * getTimeCs()) & 0xFF));
        }
        fileWriteInt32(f, d.trackCount);
        int notesDone = 0;
        for (std::uint32_t i = 0; i < d.trackCount; ++i) {
            if (!writeTrack(f, i, backupMagic, undoSnapshot, notesDone, !quiet && !undoSnapshot)) return measure();
        }
        writeDocumentSection(f);
        // Percussion events come in a second pass after the document section, one count per track.
        // No track number is written with the count, so the order of the tracks is what ties them
        // together.
        for (std::uint32_t i = 0; i < d.trackCount; ++i) {
            if (!writePercussionEvents(f, i)) return measure();
        }
        const ProjectViewState& view = projectViewState();
        fileWriteInt32(f, static_cast<std::uint32_t>(view.percussionIdCounter));
        fileWriteFloat(f, view.noteFilterPercent);
        fileWriteInt32(f, static_cast<std::uint32_t>(view.verticalZoom));
        measure();
        // The results of the single write calls are not checked, so this is where a failed write
        // is caught. Committing without it could put an incomplete file in place.
        if (!fileStreamOk(f) || !save.commit()) return;
        success = true;
    }();

    // Only a visible save gives the document a new path, title and origin. A backup or snapshot
    // must not, or the document would take on that file's name.
    if (success && visible) {
        TrackDocumentFile& file = trackDocumentFile();
        file.documentPath = path;
        file.documentTitle = path.stem().string();
        file.origin = TrackDocumentOrigin::Project;
        const ProjectFileServices& s = projectFileServices();
        if (s.setDocumentTitles) s.setDocumentTitles(file.documentTitle);
        trackDocumentObservers().notify(&TrackDocumentObserver::fileUsed, path);
        // While MIDI input mode is active the document is not marked as saved, though its path and
        // title have already changed.
        if (!(s.midiInputModeActive && s.midiInputModeActive())) setDocumentSavedState(true);
    }
    if (!undoSnapshot) {
        showArrowCursor();
        setStatusText(quiet && !success ? kBackupFailedText : 0);
        if (!quiet) uiBridge().closeProgress();
        // A disc that filled up while the file was written is named as the
        // reason: neither the file nor its type was at fault. The file may
        // have grown past the estimate before the disc ran out, and what it
        // had reached is free again, so the room asked for is more than both.
        if (!quiet && !success && !told) {
            // With an estimate of 5 MiB and 7 MiB already written, this gives 7 MiB plus 65,536
            // bytes; the message then rounds down and asks for 7.
            const std::uint64_t needed =
                std::max(static_cast<std::uint64_t>(std::max<std::int64_t>(0, estimate)), reached + (64u << 10));
            if (written && lacksRoomFor(folder, needed))
                showInfoMessage(kLowSpaceText, static_cast<int>(std::max<std::uint64_t>(1, needed >> 20)));
            else
                showInfoMessage(kSaveFailedText);
        }
    }
    return success;
}

}  // namespace cx
