// The project file reader: versions 4 to 14.
//
// The file is read twice. The first pass walks every field without touching
// the document and checks each count against the capacity that will receive
// it and against what remains of the file; only a file that passes is read
// into the document in the second pass, so a damaged file leaves the open
// document as it was.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/file_helpers.h"
#include "common/message_boxes.h"
#include "common/ui_state.h"
#include "platform/disk_space.h"
#include "platform/regular_file.h"
#include "platform/ui_bridge.h"
#include "common/data_folders.h"
#include "trackdoc/crash_backup.h"
#include "trackdoc/document_services.h"
#include "trackdoc/document_timing.h"
#include "trackdoc/ft_block_files.h"
#include "trackdoc/input_feed_state.h"
#include "trackdoc/project_document.h"
#include "trackdoc/project_file.h"
#include "trackdoc/project_stream.h"
#include "trackdoc/time_editing.h"
#include "trackdoc/track_document_observer.h"
#include "trackdoc/track_store.h"
#include "trackdoc/track_temp_files.h"
#include "trackdoc/wave_open.h"

namespace cx {

namespace {

// These numbers are message ids for showInfoMessage; kOpeningText goes to the status bar and the
// progress window instead. Failure::text uses 0 for "no failure", so none of them may be 0.
constexpr int kDamagedText = 10484;
constexpr int kNewerText = 10493;
constexpr int kOlderText = 10699;
constexpr int kAudioDiscardedText = 10700;
constexpr int kNoMemoryText = 10401;
constexpr int kLowSharedSpaceText = 10352;
constexpr int kOpeningText = 10719;

// Before version 6 a note is one fixed block of this size, which readOldNote reads whole and
// decodes by offset.
constexpr int kOldNoteBytes = 2952;
// Old and new note values share their first 25 bytes, and decodeNoteValue reads no further, so
// both sizes go through the same decoder.
constexpr int kOldNoteValueBytes = 36;
constexpr int kNoteValueBytes = 28;
// The least a stored note is taken to occupy. A note count is checked against it before memory is
// made for the notes: with 6400 bytes left, a count above 100 is refused.
constexpr std::uint64_t kSmallestNoteBytes = 64;
constexpr std::uint32_t kMaxPercussionEvents = 16384;
constexpr std::int64_t kCopyPiece = 1 << 20;

// Cleared when a load begins and set only at its very end. loadProjectFile also returns true after
// a reported failure, so only this flag tells the two apart.
bool lastLoadSucceeded = false;

// Why a pass stopped: 0 when it did not.
struct Failure {
    int text = 0;
};

// Each byte is widened to unsigned before its shift, so a top byte of 0x80 or more never shifts
// into a sign bit. The bytes FF FF FF FF give -1 whatever the machine's byte order.
std::int32_t readLe32(const std::uint8_t* p) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                                     (static_cast<std::uint32_t>(p[2]) << 16) |
                                     (static_cast<std::uint32_t>(p[3]) << 24));
}

// The bits are copied with memcpy because reading an integer through a float pointer would break
// the aliasing rules.
float readLeFloat(const std::uint8_t* p) {
    const auto bits = static_cast<std::uint32_t>(readLe32(p));
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Needs at least 25 readable bytes at p. Offsets 2, 3, 18 and 19 are passed over. The symbol bytes
// are a pointer in memory and are not taken from the record, so they start as null with a count of
// 0.
void decodeNoteValue(const std::uint8_t* p, NoteValueEntry& v) {
    v.valueCode = p[0];
    v.dots = p[1];
    v.bar = static_cast<std::uint32_t>(readLe32(p + 4));
    v.beamOrBars = static_cast<std::uint32_t>(readLe32(p + 8));
    v.displayFlag = static_cast<std::uint32_t>(readLe32(p + 12));
    v.tupletNormal = p[16];
    v.tupletActual = p[17];
    v.tupletPosition = static_cast<std::uint32_t>(readLe32(p + 20));
    v.tupletUnitCode = p[24];
    v.symbolBytes = nullptr;
    v.symbolByteCount = 0;
}

// A count of -1 is legal and acts as an empty list, since the loops over the values then run zero
// times. Anything above the capacity would write past the note's fixed array.
bool validValueCount(std::int32_t count, int capacity) { return count >= -1 && count <= capacity; }

// The limits of the fields that the engine sizes its buffers and loops by.
// A track's analysis is made from audio of at most kMaxInputSampleRate and
// kMaxInputChannels; its blocks are powers of two up to kLargestBlock samples.
constexpr std::uint32_t kLargestBlock = 32768;
constexpr std::uint16_t kLargestSampleBits = 32;
// Two samples at the highest rate, in step with the smallest block above 0 that powerOfTwoBlock
// accepts.
constexpr double kShortestBlockSeconds = 2.0 / kMaxInputSampleRate;
constexpr double kLongestBlockSeconds = 10.0;
// A day of audio: longer than any wave file of the program can hold.
constexpr double kLongestSongSeconds = 86400.0;
// Half the highest sample rate, above which sampled audio holds no frequencies.
constexpr float kHighestFrequency = kMaxInputSampleRate / 2.0f;

// A size of 0 means not set and passes. n & (n - 1) clears the lowest set bit, so it is 0 only for
// a power of two: 4096 & 4095 is 0, while 3000 & 2999 is 2992 and is refused.
bool powerOfTwoBlock(std::uint32_t n) { return n == 0 || (n >= 2 && n <= kLargestBlock && (n & (n - 1)) == 0); }

// A wave format a track or the input may hold: none (rate 0), or audio the
// opener would take.
bool waveFormatSound(const WaveFormat& f) {
    // An all-zero format passes. The byte rate may not exceed rate times frame size, for example
    // 44100 x 4 = 176400; the product is taken in 64 bits so that large header values cannot wrap
    // to a small limit.
    return f.samplesPerSec <= kMaxInputSampleRate && f.channels <= kMaxInputChannels &&
           f.bitsPerSample <= kLargestSampleBits &&
           f.blockAlign <= std::uint32_t{kMaxInputChannels} * (kLargestSampleBits / 8) &&
           f.avgBytesPerSec <= std::uint64_t{f.samplesPerSec} * f.blockAlign;
}

bool frequencySound(float f) { return std::isfinite(f) && f >= 0.0f && f <= kHighestFrequency; }

// Whether the analysis fields of a track are values the engine can work with:
// a block duration of 0 (not set) or a block's length, blocks no longer
// together than a day (a block no shorter than the shortest), the block sizes
// powers of two, frequencies inside the range of the highest rate, and a
// sound wave format.
bool analysisFieldsSound(const TrackRecord& t) {
    const double d = t.blockDuration;
    if (!std::isfinite(d) || d < 0.0) return false;
    if (d > 0.0 && (d < kShortestBlockSeconds || d > kLongestBlockSeconds)) return false;
    // A duration of 0 counts as the shortest block here, so the block count stays limited even
    // when no duration is set. With 0.01 s blocks at most 8,640,000 of them pass.
    if (t.blockCount * std::max(d, kShortestBlockSeconds) > kLongestSongSeconds) return false;
    return powerOfTwoBlock(t.blockSize) && powerOfTwoBlock(t.analysisBlockSize) &&
           frequencySound(t.binBaseFrequency) && frequencySound(t.binStep) && frequencySound(t.minFrequency) &&
           frequencySound(t.maxFrequency) && waveFormatSound(t.waveFormat);
}

// A time signature and tempo that bar arithmetic can divide by.
bool timingSound(std::int32_t numerator, std::int32_t denominator, std::int32_t tempo) {
    return numerator >= 1 && numerator <= 255 && denominator >= 1 && denominator <= 255 && tempo >= 1;
}

// One pass over the file. header(), tracks() and documentSection() must run in this order on one
// object, because the version and track count from the header decide how the rest is laid out, and
// reading must stop at the first Failure. A dry pass decodes into the scratch records and
// allocates nothing; the other pass fills the document through the same code, so both walk the
// same bytes.
class ProjectReader {
public:
    ProjectReader(ProjectInput& in, bool dry, bool expectBackup, bool keepTempFiles, bool undoSnapshot)
        : in_(in), dry_(dry), expectBackup_(expectBackup), keepTempFiles_(keepTempFiles), undo_(undoSnapshot) {}

    int version() const { return version_; }
    std::uint32_t trackCount() const { return trackCount_; }

    Failure header();
    Failure tracks();
    Failure documentSection();
    const ProjectViewState& view() const { return view_; }
    // A pass that collects what each track says of its wave.
    void collectWaves(std::vector<ProjectTrackWave>* waves) { waves_ = waves; }

private:
    // Also puts the input into its failed state, so a caller that looks only at in_.ok() sees the
    // failure too.
    Failure damaged() {
        in_.fail();
        return {kDamagedText};
    }
    void readNoteValue(NoteValueEntry& v);
    bool readNoteValues(NoteValueEntry* values, std::int32_t& count, int capacity);
    bool readEnvelope(HarmonicGroup*& envelope);
    bool readEntry(ChordEntry& e);
    bool readOldNote(NoteRecord& n);
    bool readNote(NoteRecord& n);
    Failure track(std::uint32_t index);
    bool copyEmbeddedFile(std::uint32_t size, const std::filesystem::path& target);
    Failure rebuildOldEnvelopes(std::uint32_t index);

    ProjectInput& in_;
    bool dry_;
    bool expectBackup_;
    bool keepTempFiles_;
    bool undo_;
    int version_ = 0;
    bool backupFile_ = false;
    std::uint32_t trackCount_ = 0;
    ProjectViewState view_;
    // The target for every note of a dry pass; readNote zeroes it each time.
    NoteRecord scratchNote_{};
    TrackRecord scratchTrack_{};
    // Not owned, and null unless collectWaves was called. track() appends one element per track,
    // in file order.
    std::vector<ProjectTrackWave>* waves_ = nullptr;
};

Failure ProjectReader::header() {
    const std::string magic = in_.text(16);
    // Past this check backupFile_ equals expectBackup_: a backup is refused where a project is
    // expected, and the other way round.
    if (!in_.ok() || magic != (expectBackup_ ? kProjectBackupMagic : kProjectMagic)) return damaged();
    backupFile_ = magic == kProjectBackupMagic;
    in_.text(255);  // the signature is not checked
    version_ = in_.u8();
    if (!in_.ok()) return damaged();
    // The version is judged before anything behind it is read, so a file with a newer layout is
    // reported as newer and not as damaged.
    if (version_ > kProjectFileVersion) return {kNewerText};
    if (version_ < 4) return {kOlderText};
    if (expectBackup_) in_.skip(kProjectBackupFillerBytes);
    trackCount_ = in_.u32();
    // More tracks than the document can hold are refused here, before tracks() adds the first one.
    if (!in_.ok() || trackCount_ > kMaxTracks) return damaged();
    return {};
}

void ProjectReader::readNoteValue(NoteValueEntry& v) {
    std::uint8_t bytes[kNoteValueBytes];
    in_.bytes(bytes, sizeof bytes);
    decodeNoteValue(bytes, v);
}

// From version 12 on the count comes first and only that many values follow: 3 values take 4 + 3 x
// 28 = 88 bytes. Older files store every slot up to the capacity and put the count behind them. In
// the newer layout the count must be checked before the loop, because it bounds the writes into
// values.
bool ProjectReader::readNoteValues(NoteValueEntry* values, std::int32_t& count, int capacity) {
    if (version_ >= 12) {
        count = in_.i32();
        if (!in_.ok() || !validValueCount(count, capacity)) return false;
        for (std::int32_t i = 0; i < count; ++i) readNoteValue(values[i]);
    } else {
        for (int i = 0; i < capacity; ++i) readNoteValue(values[i]);
        count = in_.i32();
        if (!in_.ok() || !validValueCount(count, capacity)) return false;
    }
    return in_.ok();
}

// An undo snapshot stores only an id, which is looked up among the live envelopes; an id no longer
// found leaves the entry without an envelope. Other files hold the full record. It is walked once
// to find its end, and then, in the second pass, read again from its start by the engine.
bool ProjectReader::readEnvelope(HarmonicGroup*& envelope) {
    envelope = nullptr;
    const ProjectFileServices& s = projectFileServices();
    if (undo_) {
        const std::int32_t id = in_.i32();
        if (!dry_ && id != -1 && s.findEnvelopeById) envelope = s.findEnvelopeById(id);
        return in_.ok();
    }
    const std::int64_t start = in_.position();
    if (!skipHarmonicGroupRecord(in_, version_)) return false;
    if (dry_ || !s.readHarmonicGroup) return true;
    // The engine reads the record; it must end where the record ends.
    const std::int64_t end = in_.position();
    // The engine reads straight from the FILE, so the input goes back to the record's start first.
    in_.seek(start);
    if (!in_.ok()) return false;
    TrackDocumentState& d = trackDocument();
    const std::int32_t id = d.groupIdCounter;
    HarmonicGroup* group = nullptr;
    const bool read = s.readHarmonicGroup(in_.file(), version_, id, group);
    // An id is used up only when a group was made, so absent envelopes leave no gaps in the
    // numbering.
    if (group) d.groupIdCounter += 1;
    // Handed over before the checks below, so that a group made by a read that then fails still
    // hangs on its chord entry and is not lost.
    envelope = group;
    // The engine's reader and skipHarmonicGroupRecord must agree on the record's length. If they
    // did not, every later field would be read from the wrong place.
    if (!read || fileTell(in_.file()) != end) return false;
    // The engine moved only the FILE's position; this brings the input's own position to the end
    // of the record as well.
    in_.seek(end);
    return in_.ok();
}

bool ProjectReader::readEntry(ChordEntry& e) {
    e.frequency = in_.f32();
    e.pitch = in_.u8();
    in_.skip(3);
    e.amplitude = in_.i32();
    e.envelope = nullptr;
    // Before version 9 an entry ends after its amplitude. References of -1 name no event, whereas
    // 0 could be a real id.
    if (version_ < 9) {
        std::fill(std::begin(e.harmonicRefs), std::end(e.harmonicRefs), -1);
        return in_.ok();
    }
    if (!readEnvelope(e.envelope)) return false;
    for (std::int32_t& ref : e.harmonicRefs) {
        // Version 9 keeps the references in 16 bits. The cast through int16_t extends the sign, so
        // a stored 0xFFFF becomes -1 and not 65535.
        ref = version_ < 10 ? static_cast<std::int16_t>(in_.u16()) : in_.i32();
    }
    return in_.ok();
}

// Such a note holds a single pitch, which becomes chord entry 0. The block is read in one go and
// has a fixed size, so a short file fails before any field is decoded.
bool ProjectReader::readOldNote(NoteRecord& n) {
    std::uint8_t r[kOldNoteBytes];
    in_.bytes(r, sizeof r);
    if (!in_.ok()) return false;
    ChordEntry& e = n.chordEntries[0];
    e.frequency = readLeFloat(r);
    n.start = readLeFloat(r + 4);
    n.end = readLeFloat(r + 8);
    n.soundStart = readLeFloat(r + 12);
    n.soundEnd = readLeFloat(r + 16);
    for (int i = 0; i < 3; ++i) n.matchLevels[i] = readLeFloat(r + 20 + 4 * i);
    n.chordId = -1.0f;  // before version 9 the chord id is not kept
    e.pitch = r[36];
    n.instrumentIndex = readLe32(r + 44);
    n.midiVoice = r[52];
    e.amplitude = readLe32(r + 56);
    e.envelope = nullptr;
    std::fill(std::begin(e.harmonicRefs), std::end(e.harmonicRefs), -1);
    int at = 60;
    // The running offset depends on the lengths of n.noteValues and n.extraNoteValues. If either
    // array is given another size, the counts and values behind it are read from the wrong
    // offsets.
    for (NoteValueEntry& v : n.noteValues) {
        decodeNoteValue(r + at, v);
        at += kOldNoteValueBytes;
    }
    n.noteValueCount = readLe32(r + at);
    at += 4;
    for (NoteValueEntry& v : n.extraNoteValues) {
        decodeNoteValue(r + at, v);
        at += kOldNoteValueBytes;
    }
    n.extraNoteValueCount = readLe32(r + at);
    n.noteFlags = r[2948];
    n.chordEntryCount = 1;
    // The counts can be checked last because every slot is stored whatever they say, so no write
    // above depended on them.
    return validValueCount(n.noteValueCount, kMaxNoteValues) &&
           validValueCount(n.extraNoteValueCount, kMaxExtraNoteValues);
}

// Reads one note of any version into n. On failure chordEntryCount covers the entries that may
// already hold an envelope, so that releasing the note's entries also releases those.
bool ProjectReader::readNote(NoteRecord& n) {
    // Clears the envelope pointers left by whatever the record held before; in a dry pass the same
    // scratch note is used for every note.
    std::memset(static_cast<void*>(&n), 0, sizeof n);
    if (version_ < 6) return readOldNote(n);
    n.start = in_.f32();
    n.end = in_.f32();
    n.soundStart = in_.f32();
    n.soundEnd = in_.f32();
    // Files older than version 12 store all the chord entries and give the count only after them,
    // so the full number is read first.
    int count = kMaxChordEntries;
    if (version_ >= 12) {
        count = in_.u8();
        in_.skip(3);
        if (!in_.ok() || count > kMaxChordEntries) return false;
    }
    const int stored = count;
    for (int k = 0; k < stored; ++k) {
        if (!readEntry(n.chordEntries[k])) {
            // The failing entry is counted in, since readEnvelope may have given it a group before
            // it failed.
            n.chordEntryCount = static_cast<std::uint8_t>(k + 1);
            return false;
        }
    }
    if (version_ < 12) {
        count = in_.u8();
        in_.skip(3);
        // Every stored entry is kept in use (at most ten); envelopes of the
        // records past the count belong to no entry and are let go.
        const bool fits = in_.ok() && count <= kMaxChordEntries;
        // With a bad count the range freed below becomes empty and all entries stay counted, which
        // leaves them to whoever releases the note.
        if (!fits) count = kMaxChordEntries;
        // Raised to the full number for a moment so that the entries past the real count are still
        // within the note when they are freed. With a count of 2, entries 2 to 9 are let go and
        // the count is then set to 2.
        n.chordEntryCount = static_cast<std::uint8_t>(kMaxChordEntries);
        freeChordEntryEnvelopes(n, count, kMaxChordEntries - 1);
        if (!fits) return false;
    }
    n.chordEntryCount = static_cast<std::uint8_t>(count);
    n.instrumentIndex = in_.i32();
    n.midiVoice = in_.u8();
    in_.skip(3);
    if (!readNoteValues(n.noteValues, n.noteValueCount, kMaxNoteValues)) return false;
    if (!readNoteValues(n.extraNoteValues, n.extraNoteValueCount, kMaxExtraNoteValues)) return false;
    for (float& m : n.matchLevels) m = in_.f32();
    n.chordId = in_.f32();
    // The field is present in the older files and has to be read to keep the position, but its
    // value is replaced. The same goes for the confidence bytes and for staff and voice below.
    if (version_ < 9) n.chordId = -1.0f;
    in_.bytes(n.confidence, sizeof n.confidence);
    if (version_ < 13) std::fill(std::begin(n.confidence), std::end(n.confidence), 0);
    n.noteFlags = in_.u8();
    n.staff = in_.u8();
    n.voice = in_.u8();
    if (version_ < 9) n.staff = n.voice = 0;
    in_.skip(1);
    return in_.ok();
}

// Copies the next size bytes of the project file into target. The caller must have checked that
// the file still has that many.
bool ProjectReader::copyEmbeddedFile(std::uint32_t size, const std::filesystem::path& target) {
    // The target is a track's file: made new, never written through a link.
    std::FILE* out = createOwnFile(target);
    if (!out) {
        showCannotOpenFile(target);
        return false;
    }
    const bool copied = fileCopyData(out, in_.file(), size, kCopyPiece) == 1;
    // Closed whether or not the copy worked. A failed close counts as a failed copy, since
    // buffered data may reach the disk only then.
    const bool closed = fileClose(out) == nullptr;
    if (!copied || !closed) {
        in_.fail();
        return false;
    }
    // The copy went through the FILE, so the input's own position is moved over the data here.
    in_.seek(in_.position() + size);
    return in_.ok();
}

// Reads one track section. In a dry pass the fields go to scratchTrack_; otherwise the track is
// added to the document first and filled in place, so a failure part way leaves it there partly
// filled.
Failure ProjectReader::track(std::uint32_t index) {
    TrackDocumentState& d = trackDocument();
    TrackRecord* tp = &scratchTrack_;
    if (!dry_) {
        d.currentTrack = index;
        const std::uint32_t before = d.trackCount;
        CXAddTrack(d.trackCount, false, keepTempFiles_);
        // The track count shows whether the track was added; without this check trackRecord(index)
        // could name a track that does not exist.
        if (d.trackCount != before + 1) return damaged();
        tp = &trackRecord(index);
    }
    TrackRecord& t = *tp;
    // These files have no flag byte, so the click flag comes from the present metronome state: 2
    // sets it on every track, 1 on every track but the first.
    if (version_ < 7) {
        t.flags = 0;
        if (d.metronomeState == 2 || (d.metronomeState == 1 && index > 0)) t.flags |= kTrackMetronomeClick;
    }
    // Stands for versions 4 to 6, whose embedded audio and high-resolution files are therefore
    // skipped below. In versions 7 and 8 the stored flag byte replaces it.
    if (version_ < 9) t.flags |= kTrackNoHiresData | kTrackNoWaveAudio;

    const std::uint32_t noteCount = in_.u32();
    // Checked against the rest of the file before CXSetNumNotes makes room, so a damaged count
    // cannot ask for a huge allocation.
    if (!in_.hasItems(noteCount, kSmallestNoteBytes)) return damaged();
    if (!dry_ && !CXSetNumNotes(index, noteCount)) return damaged();
    for (std::uint32_t j = 0; j < noteCount; ++j) {
        NoteRecord& n = dry_ ? scratchNote_ : t.notes[j];
        const bool read = readNote(n);
        if (dry_) freeChordEntryEnvelopes(n, -1, 0);
        if (!read) return damaged();
        // Every 16th note moves the progress bar: this track's share plus the tracks already read.
        // Note 96 of 200 in the second of 4 tracks gives 12 + 25 = 37 percent.
        if (!dry_ && !undo_ && (j % 16) == 0 && trackCount_ > 0)
            uiBridge().updateProgress(static_cast<int>(j * 100 / trackCount_ / noteCount + index * 100 / trackCount_));
    }

    const std::uint32_t bars = in_.u32();
    // A barline takes 12 bytes, a 4-byte time and an 8-byte fit value. The limit is the size of
    // the track's fixed arrays, which the loop below fills.
    if (!in_.ok() || bars > kMaxBarlines || !in_.hasItems(bars, 12)) return damaged();
    t.barCount = bars;
    for (std::uint32_t b = 0; b < bars; ++b) {
        t.barEndTimes[b] = in_.f32();
        t.barFitValues[b] = in_.f64();
    }
    t.firstBarTime = in_.f32();
    // The file keeps one first-bar time, and both fields start from it.
    t.laidFirstBarTime = t.firstBarTime;
    for (char16_t& c : t.instrumentName) c = static_cast<char16_t>(in_.u16());
    // A stored name may fill the whole array without a terminator.
    t.instrumentName[kInstrumentNameLength - 1] = u'\0';
    t.keySignature = in_.i8();
    // Only version 4 keeps this flag with the tracks, so the last track's value stands. Later
    // versions have it in the document section.
    if (version_ == 4) {
        const bool set = in_.u8() != 0;
        if (!dry_) d.keySignatureSet = set;
    }
    in_.skip(5 * 4 + 4);  // the window words (the window starts empty) and filler
    t.windowFirstBlock = t.windowEndBlock = 0;
    t.blockDuration = in_.f64();
    t.blockSize = in_.u32();
    t.blockCount = in_.u32();
    t.binBaseFrequency = in_.f32();
    t.binStep = version_ >= 9 ? in_.f32() : 0.0f;
    t.minFrequency = in_.f32();
    t.maxFrequency = in_.f32();
    t.analysisBlockSize = in_.u32();
    t.lowAmplitudeRemoval = in_.u32();
    unsigned char format[kWaveFormatBytes];
    in_.bytes(format, sizeof format);
    t.waveFormat = decodeWaveFormat(format, sizeof format);
    in_.skip(2);
    // Checked before the old files' envelope rebuild divides by the block duration and sizes its
    // block window from it.
    if (!in_.ok() || !analysisFieldsSound(t)) return damaged();

    if (version_ < 9) {
        const std::uint32_t columns = in_.u32();
        // Bounds the allocation below by the size of the file: 8 bytes for each column.
        if (!in_.hasItems(columns, 8)) return damaged();
        if (dry_) {
            in_.skip(std::uint64_t{columns} * 8);
        } else if (columns > 0) {
            auto* times = static_cast<double*>(std::malloc(sizeof(double) * columns));
            if (!times) return {kNoMemoryText};
            for (std::uint32_t c = 0; c < columns; ++c) times[c] = in_.f64();
            std::free(t.columnTimes);
            t.columnTimes = times;
            t.columnTimeCount = columns;
        }
    }
    if (version_ >= 7) {
        const std::uint8_t stored = in_.u8();
        t.flags = stored;
    }
    if (!in_.ok()) return damaged();

    const auto number = static_cast<std::int32_t>(index);
    // Old projects embed five files per track, each with its size in front. All five sizes are
    // present whatever the flags say, so unwanted files must still be skipped to reach the next
    // field.
    if (version_ < 9 && !backupFile_) {
        static constexpr const char* kExtensions[] = {"fw", "ft", "fi", "ft+", "fi+"};
        for (int f = 0; f < 5; ++f) {
            const std::uint32_t size = in_.u32();
            if (!in_.has(size)) return damaged();
            const bool hasAudio = !(t.flags & kTrackNoWaveAudio);
            // A track said to have audio must bring it; an empty wave means the file is damaged.
            if (f == 0 && hasAudio && size == 0) return damaged();
            // The wave needs the audio flag clear and the two "+" files the high-resolution flag
            // clear; "ft" and "fi" are taken whenever they are not empty.
            const bool wanted = (f == 0 && hasAudio) || (f >= 3 && !(t.flags & kTrackNoHiresData)) || f == 1 || f == 2;
            if (dry_ || size == 0 || !wanted) {
                in_.skip(size);
            } else if (!copyEmbeddedFile(size, trackTempFilePath(number, kExtensions[f]))) {
                return damaged();
            }
        }
    }
    if (version_ >= 13) {
        t.tempFileNumber = in_.u8();
        // Only a track whose file number is its own index carries a wave. Track 2 with file number
        // 0 has neither the size word nor the data, so reading a size there would put all later
        // fields out of place.
        if (!undo_ && !backupFile_ && t.tempFileNumber == index) {
            const std::uint32_t size = in_.u32();
            if (!in_.has(size)) return damaged();
            if (dry_ || size == 0 || (t.flags & kTrackNoWaveAudio)) {
                in_.skip(size);
            } else if (!copyEmbeddedFile(size, trackTempFilePath(t.tempFileNumber, "fw"))) {
                return damaged();
            }
        }
    } else {
        t.tempFileNumber = kNoTempFiles;
    }
    // Cleared only now, because the choice of embedded files above still reads it.
    t.flags &= static_cast<TrackFlags>(~kTrackNoHiresData);
    if (!in_.ok()) return damaged();

    // Has to come after the embedded files are in place and the column times are read, since the
    // rebuild draws on both.
    if (version_ < 9 && !dry_) {
        const Failure rebuilt = rebuildOldEnvelopes(index);
        if (rebuilt.text) return rebuilt;
    }

    if (version_ >= 10) {
        t.staffCount = in_.u8();
        in_.skip(3);
        t.nextChordId = in_.i32();
        t.reserved = in_.i32();
    } else {
        t.staffCount = 1;
        t.nextChordId = 0;
        t.reserved = 0;
    }

    if (!undo_ && version_ >= 14) {
        // The top bit marks the extended layout and the other 31 bits are the count: 0x80000003
        // means three extended lists.
        std::uint32_t lists = in_.u32();
        const bool extended = (lists & 0x80000000u) != 0;
        lists &= 0x7FFFFFFFu;
        if (!in_.hasItems(lists, 4)) return damaged();
        // An extended item is a float, one byte and 32 further words, 133 bytes in all. Only the
        // float is kept; the skip in the loop below has to cover the other 129.
        const std::uint64_t itemBytes = extended ? 4 + 1 + 32 * 4 : 4;
        FloatList* made = nullptr;
        if (!dry_ && lists > 0) {
            made = static_cast<FloatList*>(std::calloc(lists, sizeof(FloatList)));
            if (!made) return damaged();
            // The zeroed array belongs to the track before it is filled. If a later list fails,
            // the lists not yet reached have null values and a count of 0.
            t.floatLists = made;
            t.floatListCount = lists;
        }
        for (std::uint32_t l = 0; l < lists; ++l) {
            const std::uint32_t n = in_.u32();
            if (!in_.hasItems(n, itemBytes)) return damaged();
            float* values = nullptr;
            if (!dry_ && n > 0) {
                values = static_cast<float*>(std::malloc(sizeof(float) * n));
                if (!values) return damaged();
                made[l].values = values;
                made[l].count = n;
            }
            for (std::uint32_t i = 0; i < n; ++i) {
                const float v = in_.f32();
                if (values) values[i] = v;
                if (extended) in_.skip(1 + 32 * 4);
            }
        }
    }
    if (!in_.ok()) return damaged();
    if (waves_) {
        ProjectTrackWave w;
        // Files before version 13 store no file number, so their tracks are reported with -1.
        w.fileNumber = t.tempFileNumber == kNoTempFiles ? -1 : static_cast<std::int32_t>(t.tempFileNumber);
        w.hasWave = !(t.flags & kTrackNoWaveAudio);
        w.blockSize = t.blockSize;
        w.blockCount = t.blockCount;
        w.frameBytes = t.waveFormat.blockAlign;
        waves_->push_back(w);
    }
    if (dry_) {
        // The next track must start blank, as a newly added one does. A dry pass allocates nothing
        // into this record, so it can be cleared without freeing anything.
        std::memset(static_cast<void*>(&scratchTrack_), 0, sizeof scratchTrack_);
    }
    return {};
}

// Files before version 9 carry no envelopes: each chord entry's envelope is
// made again from the track's frequency-table blocks, after which the track's
// temporary files go (their old audio is discarded).
Failure ProjectReader::rebuildOldEnvelopes(std::uint32_t index) {
    TrackRecord& t = trackRecord(index);
    const ProjectFileServices& s = projectFileServices();
    // Maps a level of 0 to 255 to a MIDI velocity along a power curve with exponent log10(2),
    // about 0.301. Level 255 gives 127 and 127.5 gives 103; levels of 1 and below all give 24, and
    // levels above 255 are held at 127.
    auto velocityOf = [](double level) {
        const double y = std::max(level, 1.0) / 255.0;
        const long v = std::lround(127.0 * std::pow(y, std::log10(2.0)));
        return static_cast<int>(std::clamp<long>(v, 1, 127));
    };
    // The nearest block to a time, held between 0 and blockCount. The result can equal blockCount,
    // so it may serve as an exclusive end but not directly as an index. The comparison is made on
    // the double, before a large value could overflow the cast.
    auto blockOf = [&t](double seconds) -> std::uint32_t {
        if (!(t.blockDuration > 0.0)) return 0;
        const double b = std::round(seconds / t.blockDuration);
        if (!(b > 0.0)) return 0;
        return b >= t.blockCount ? t.blockCount : static_cast<std::uint32_t>(b);
    };
    // The chord entries' envelopes are made as time editing makes them.
    const auto& createEntryEnvelope = timeEditServices().createEntryEnvelope;
    if (createEntryEnvelope && t.blockDuration > 0.0) {
        FTFileState& ft = ftFileState();
        // The window covers 30 seconds but at most 65536 blocks: blocks of 0.02 s give 1500. The
        // size is set in the shared file state and is not put back afterwards.
        ft.ftWindowBlocks = static_cast<std::uint32_t>(std::min(30.0 / t.blockDuration, 65536.0));
        freeBlockWindow(t);
        if (ft.ftWindowBlocks > 0) {
            t.windowData = static_cast<PeakFrame*>(std::calloc(ft.ftWindowBlocks, sizeof(PeakFrame)));
            t.windowOrig = static_cast<PeakFrame*>(std::calloc(ft.ftWindowBlocks, sizeof(PeakFrame)));
            t.windowDetected = static_cast<DetectedFrame*>(std::calloc(ft.ftWindowBlocks, sizeof(DetectedFrame)));
            if (!t.windowData || !t.windowOrig || !t.windowDetected) {
                // Releases whichever of the three buffers was obtained; the capacity is set only
                // once all three exist.
                freeBlockWindow(t);
                return {kNoMemoryText};
            }
            t.windowCapacity = ft.ftWindowBlocks;
        }
        for (std::uint32_t j = 0; j < t.noteCount; ++j) {
            NoteRecord& n = t.notes[j];
            for (int k = 0; k < n.chordEntryCount; ++k) {
                // The envelope must exist before the services below write into it.
                createEntryEnvelope(n, k);
                const std::uint32_t first = blockOf(n.soundStart);
                const std::uint32_t end = blockOf(n.soundEnd);
                // At least 1, so that a note shorter than half a block does not divide by zero.
                const std::uint32_t span = end > first ? end - first : 1;
                // The stored amplitude is spread over the note's blocks with integer division:
                // 2550 over 20 blocks gives 127, which becomes velocity 103.
                const int velocity = velocityOf(static_cast<double>(static_cast<std::uint32_t>(n.chordEntries[k].amplitude) / span));
                if (s.recomputeEntryEnvelopes) s.recomputeEntryEnvelopes(n, velocity);
                if (s.recomputeNoteLoudness) s.recomputeNoteLoudness(n);
                loadFTBlockWindow(first, end);
                // The loaded window may cover less than the note, so only the blocks within both
                // are used. The index into windowDetected counts from windowFirstBlock.
                const std::uint32_t from = std::max(first, t.windowFirstBlock);
                const std::uint32_t to = std::min(end, t.windowEndBlock);
                for (std::uint32_t b = from; b < to; ++b) {
                    const DetectedFrame& frame = t.windowDetected[b - t.windowFirstBlock];
                    if (k >= static_cast<int>(kDetectedFrameEntries)) break;
                    const DetectedEntry& entry = frame.entries[k];
                    // A frequency of 0 means nothing was detected for this entry in the block, and
                    // the envelope keeps its values there.
                    if (entry.frequency == 0.0f) continue;
                    if (s.setEntryAmplitudeAt) s.setEntryAmplitudeAt(n, k, b, entry.frequency);
                    const int v = velocityOf(entry.mark);
                    // The inverse of the curve in velocityOf, scaled to 2^20. Mark 255 gives
                    // velocity 127 and the full 1048576; mark 127 gives velocity 103 and about
                    // 523,000. Going through the whole-number velocity limits the level to its
                    // steps.
                    const double level = 1048576.0 * std::pow(v / 127.0, 1.0 / std::log10(2.0));
                    if (s.setEntryLevelAt) s.setEntryLevelAt(n, k, b, static_cast<float>(level));
                    // The column list has a count of its own and may end before the note does.
                    if (s.setEntryLoudnessAt && b < t.columnTimeCount)
                        s.setEntryLoudnessAt(n, k, b, t.columnTimes[b]);
                }
            }
        }
    }
    freeBlockWindow(t);
    deleteTrackTempFiles(static_cast<std::int32_t>(index));
    return {};
}

Failure ProjectReader::tracks() {
    for (std::uint32_t i = 0; i < trackCount_; ++i) {
        const Failure f = track(i);
        if (f.text) return f;
    }
    return {};
}

Failure ProjectReader::documentSection() {
    TrackDocumentState& d = trackDocument();
    if (version_ <= 5) {
        const std::uint32_t records = in_.u32();
        // Records of 72 bytes that only versions 4 and 5 have; they are passed over unread.
        if (!in_.hasItems(records, 72)) return damaged();
        in_.skip(std::uint64_t{records} * 72);
    }
    const std::int32_t numerator = in_.i32();
    const std::int32_t denominator = in_.i32();
    const std::int32_t type = in_.i32();
    // Version 4 keeps the value its tracks have already set in the document.
    const bool keySignatureSet = version_ >= 5 ? in_.i32() != 0 : d.keySignatureSet;
    const std::int32_t formatWord = in_.i32();
    for (std::int32_t& w : view_.currentWaveWords) w = in_.i32();
    // These words were memory addresses when the file was written and mean nothing in this run.
    std::fill(view_.currentWaveWords.end() - 3, view_.currentWaveWords.end(), 0);
    view_.hires.hzPerBin = in_.f32();
    view_.hires.frameCount = in_.i32();
    view_.hires.binsPerFrame = in_.i32();
    view_.hires.hop = in_.i32();
    view_.hires.firstSample = in_.i32();
    WaveFormat current{};
    // A word of 0 means no format follows. The format then stays all zero, which waveFormatSound
    // accepts.
    if (formatWord != 0) {
        unsigned char format[kWaveFormatBytes];
        in_.bytes(format, sizeof format);
        current = decodeWaveFormat(format, sizeof format);
    }
    // Before version 8 the file has no tempo, so the present one stays; it has to pass timingSound
    // all the same.
    std::int32_t tempo = documentTiming().timeSignature.tempo;
    bool viewPresent = false;
    if (version_ >= 8) {
        tempo = in_.i32();
        viewPresent = in_.i32() != 0;
        if (viewPresent) {
            view_.noteDisplayStyle = in_.i32();
            view_.pitchLayout = in_.i32();
            view_.viewMode = in_.i32();
        }
    }
    if (!in_.ok() || !waveFormatSound(current) || !timingSound(numerator, denominator, tempo)) return damaged();

    std::int32_t largestStoredId = -1;
    // Version 9 has no id counter but ends each track's events with a 16-bit id. The counter then
    // becomes the largest plus one: 4, 7 and 2 give 8, and a file without tracks gives 0.
    if (version_ >= 9) {
        view_.horizontalScroll = in_.i32();
        view_.trackRowsScroll = in_.i32();
        view_.horizontalZoom = in_.f32();
        const ProjectFileServices& s = projectFileServices();
        auto& allocate = trackDocumentServices().allocatePercussionEvents;
        for (std::uint32_t i = 0; i < trackCount_; ++i) {
            const std::uint32_t count = in_.u32();
            if (!in_.ok() || count > kMaxPercussionEvents || !in_.hasItems(count, 4)) return damaged();
            // The allocator is asked once per track, even when the track has no events, and its
            // refusal ends the load. Without an installed event reader the records are only
            // skipped.
            const bool engineReads = !dry_ && s.readPercussionEvent && (!allocate || allocate(true, i));
            if (!dry_ && s.readPercussionEvent && !engineReads) return damaged();
            for (std::uint32_t e = 0; e < count; ++e) {
                const std::int64_t start = in_.position();
                // The same two steps as for envelopes: walk the record to find its end, go back,
                // let the engine read it, and require that it stops at that end.
                if (!skipPercussionEventRecord(in_, version_)) return damaged();
                if (!engineReads) continue;
                const std::int64_t end = in_.position();
                in_.seek(start);
                if (!in_.ok() || !s.readPercussionEvent(in_.file(), i, e, version_) || fileTell(in_.file()) != end)
                    return damaged();
                in_.seek(end);
            }
            // Set only after all events of the track were read, so the track never counts a
            // half-read one.
            if (engineReads) trackRecord(i).percussionEventCount = count;
            if (version_ == 9) largestStoredId = std::max<std::int32_t>(largestStoredId, in_.u16());
        }
    }
    if (version_ >= 10) view_.percussionIdCounter = in_.i32();
    else if (version_ == 9) view_.percussionIdCounter = largestStoredId + 1;
    if (version_ >= 13) {
        view_.noteFilterPercent = in_.f32();
        view_.verticalZoom = in_.i32();
    } else {
        // The defaults for files that lack these values. The filter differs from the start-up
        // value of 100 in ProjectViewState.
        view_.noteFilterPercent = 200.0f;
        view_.verticalZoom = 32;
    }
    if (!in_.ok()) return damaged();
    // Timing, wave format and view values were held in locals and view_ until here, so they reach
    // the document only when the whole section was read without error.
    if (dry_) return {};

    DocumentTiming& timing = documentTiming();
    timing.timeSignature.numerator = numerator;
    timing.timeSignature.denominator = denominator;
    timing.timeSignature.tempo = tempo;
    timing.timeSignatureType = type != 0 ? 1 : 0;
    d.keySignatureSet = keySignatureSet;
    InputFeedState& feed = inputFeedState();
    feed.currentWaveFormat = current;
    // The counters are unsigned but stored in signed words. The cast restores large values: a
    // stored -1 is 4294967295 again.
    feed.totalWaveSamples = static_cast<std::uint32_t>(view_.currentWaveWords[kCurrentWaveSamplesWord]);
    feed.totalWaveBytes = static_cast<std::uint32_t>(view_.currentWaveWords[kCurrentWaveBytesWord]);
    ProjectViewState& stored = projectViewState();
    const std::int32_t keptStyle = stored.noteDisplayStyle;
    const std::int32_t keptLayout = stored.pitchLayout;
    stored = view_;
    // The display style and pitch layout of a file are not taken over.
    stored.noteDisplayStyle = keptStyle;
    stored.pitchLayout = keptLayout;
    // A file without view words leaves the chosen view mode as it is.
    if (viewPresent) trackDocumentObservers().notify(&TrackDocumentObserver::viewModeChosen, view_.viewMode);
    return {};
}

void report(int text) {
    if (text != 0) showInfoMessage(text);
}

}  // namespace

bool lastProjectLoadSucceeded() { return lastLoadSucceeded; }

std::optional<std::vector<ProjectTrackWave>> readProjectTrackWaves(const std::filesystem::path& path,
                                                                   bool expectBackup) {
    std::FILE* file = fileOpen(path, kFileRead, false);
    if (!file) return std::nullopt;
    const std::int64_t size = fileSize(file);
    std::vector<ProjectTrackWave> waves;
    // If the size cannot be told, the input is treated as empty and the header check fails. Waves
    // collected before a failure are dropped with the local vector.
    ProjectInput in(file, size < 0 ? 0 : size);
    ProjectReader check(in, true, expectBackup, true, false);
    check.collectWaves(&waves);
    Failure f = check.header();
    if (!f.text) f = check.tracks();
    if (!f.text) f = check.documentSection();
    const bool whole = size >= 0 && !f.text && in.ok();
    fileClose(file);
    if (!whole) return std::nullopt;
    return waves;
}

bool loadProjectFile(const std::filesystem::path& path, bool expectBackup, bool keepTempFiles, bool undoSnapshot) {
    lastLoadSucceeded = false;
    if (isInputRunning()) return false;

    std::FILE* file = fileOpen(path, kFileRead, true);
    if (!file) return false;
    const std::int64_t size = fileSize(file);

    if (!undoSnapshot) {
        showWaitCursor();
        setStatusText(kOpeningText);
        uiBridge().showProgress(loadResString(kOpeningText), "");
    }
    // Every early exit from here on goes through this, so the file is closed and the cursor,
    // status text and progress window are put back. The successful end closes the file earlier and
    // does the rest itself.
    auto finish = [&](bool result) {
        fileClose(file);
        if (!undoSnapshot) {
            showArrowCursor();
            setStatusText(0);
            uiBridge().closeProgress();
        }
        return result;
    };

    const auto free = freeDiskSpace(sharedFolder());
    // Asks for the file's size plus 16384 bytes in the shared folder: a file of 10,000,000 bytes
    // needs 10,016,384. When the free space cannot be found out, the load goes on.
    if (size < 0 || (free && static_cast<std::uint64_t>(size) + 16384 > *free)) {
        showInfoMessage(kLowSharedSpaceText);
        return finish(true);
    }

    // First pass: the whole file is checked; the document is not touched.
    int version = 0;
    {
        ProjectInput in(file, size);
        ProjectReader check(in, true, expectBackup, keepTempFiles, undoSnapshot);
        Failure f = check.header();
        if (!f.text) f = check.tracks();
        if (!f.text) f = check.documentSection();
        if (!f.text && !in.ok()) f.text = kDamagedText;
        if (f.text) {
            report(f.text);
            return finish(true);
        }
        version = check.version();
    }
    // Told only once the file is known to be whole, and while the open document is still there.
    if (version < 9) report(kAudioDiscardedText);

    // Second pass: into the document.
    TrackDocumentState& d = trackDocument();
    // A snapshot replaces the document without asking. Otherwise closing may be refused, and the
    // load ends with the document unchanged.
    if (undoSnapshot) {
        newTrackDocument(keepTempFiles, true);
    } else if (!closeTrackDocument(false, keepTempFiles)) {
        return finish(false);
    }
    TrackDocumentServices& engine = trackDocumentServices();
    if (engine.initialiseFTAnalysis) engine.initialiseFTAnalysis();
    if (engine.freeFTAnalysisBuffers) engine.freeFTAnalysisBuffers();

    // The first pass left the file at its end, so the second has to start again from the
    // beginning.
    if (fileSeek(file, 0) != nullptr) {
        report(kDamagedText);
        return finish(true);
    }
    ProjectInput in(file, size);
    ProjectReader reader(in, false, expectBackup, keepTempFiles, undoSnapshot);
    const std::uint32_t savedCurrent = d.currentTrack;
    Failure f = reader.header();
    // Envelopes read from a file are numbered from 0. A snapshot refers to live envelopes by id,
    // so the counter must go on from where it is.
    if (!f.text && !undoSnapshot) d.groupIdCounter = 0;
    if (!f.text) f = reader.tracks();
    // Reading moves currentTrack along with each track, so it is put back here, also after a
    // failure. It is held to the tracks that exist: 5 becomes 2 when three were read.
    d.currentTrack = d.trackCount == 0 ? 0 : std::min(savedCurrent, d.trackCount - 1);
    if (!f.text) f = reader.documentSection();
    if (f.text) {
        report(f.text);
        return finish(true);
    }

    const ProjectFileServices& s = projectFileServices();
    TrackDocumentFile& doc = trackDocumentFile();
    const bool backupFile = expectBackup;
    if (!undoSnapshot) {
        // A backup must not become the document's path, or the next save would go over the backup
        // file.
        if (!backupFile) {
            doc.documentPath = path;
            doc.origin = TrackDocumentOrigin::Project;
        }
        if (!backupFile) {
            doc.documentTitle = path.stem().string();
            if (s.setDocumentTitles) s.setDocumentTitles(doc.documentTitle);
        }
        setDocumentSavedState(true);
        // The document now in use is backed up like a changed one.
        markCrashBackupDue();
    }
    fileClose(file);
    file = nullptr;

    if (!undoSnapshot) {
        if (!backupFile) trackDocumentObservers().notify(&TrackDocumentObserver::fileUsed, path);
        if (engine.initialiseFTAnalysis) engine.initialiseFTAnalysis();
        if (engine.freeFTAnalysisBuffers) engine.freeFTAnalysisBuffers();
    }
    if (s.syncCaptureWritePosition) s.syncCaptureWritePosition();
    if (s.rebuildAfterLoad) s.rebuildAfterLoad();
    if (!undoSnapshot) trackDocumentObservers().notify(&TrackDocumentObserver::waveViewsNeeded);
    // The scroll range is brought up to date for the new document before the stored positions are
    // applied.
    if (s.updateScrollRange) s.updateScrollRange();
    if (reader.version() >= 9 && s.applyScrollAndZoom) s.applyScrollAndZoom(projectViewState());
    if (!undoSnapshot) {
        // The track count is tested first because currentTrackRecord needs a track to exist.
        if (d.trackCount > 0 && currentTrackRecord().noteCount > 0 && s.scrollToTrackPitch) s.scrollToTrackPitch();
        if (s.clearUndoSavedMark) s.clearUndoSavedMark();
    }
    lastLoadSucceeded = true;
    if (!undoSnapshot) {
        showArrowCursor();
        setStatusText(0);
        uiBridge().closeProgress();
    }
    return true;
}

}  // namespace cx
