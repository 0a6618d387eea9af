// Standard MIDI File output shared by the MIDI file writers: big-endian
// integers, variable-length quantities, the event encodings, the fixed
// events that open the conductor track and each part track, and the track
// chunks whose lengths are filled in once the whole file is written.
// Format 1, 256 ticks per quarter note; running status is never written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace cx {

constexpr int kMidiTicksPerQuarter = 256;
constexpr int kPercussionChannel = 10;

// Writes a value below 2^28 as a variable-length quantity (seven bits a byte,
// most significant group first); returns the number of bytes (1 to 4).
int writeVarLenQuantity(std::FILE* file, std::uint32_t value);
// MIDI clocks per metronome click of a time signature: numerator and the
// note-value code of the denominator (5 = quarter).
int clocksPerClick(int numerator, int code);
// A velocity limited to 1..127 (0 or less gives 1).
int clampMidiVelocity(int velocity);
// Microseconds per quarter note of a tempo in quarter notes per minute,
// limited to what the 24-bit field holds (a tempo below 1 counts as 1).
std::uint32_t tempoMicroseconds(int quarterNotesPerMinute);

// The meta-event kinds the writers use.
enum MetaKind : std::uint8_t {
    kMetaText = 0x01,
    kMetaCopyright = 0x02,
    kMetaTrackName = 0x03,
    kMetaLyric = 0x05,
    kMetaMarker = 0x06,
    kMetaEndOfTrack = 0x2F,
    kMetaTempo = 0x51,
    kMetaTimeSignature = 0x58,
    kMetaKeySignature = 0x59,
};

// A MIDI file being written to an open stream. Every multi-byte value goes
// out byte by byte; the stream's error state tells whether all writes went
// through (ok()).
class MidiFileOutput {
public:
    explicit MidiFileOutput(std::FILE* file) : file_(file) {}

    std::FILE* file() const { return file_; }
    void byte(int value);
    void be16(int value);
    void be24(std::uint32_t value);
    void be32(std::uint32_t value);
    void delta(std::uint32_t ticks) { writeVarLenQuantity(file_, ticks); }

    // "MThd", length 6, format 1, the track count, division 256.
    void header(int trackCount);
    // "MTrk" and a length placeholder; the track's length is patched by
    // patchTrackLengths.
    void beginTrack();
    // Seeks back to each track's length field and writes its length: the
    // bytes from after the field up to and including its end-of-track event.
    void patchTrackLengths();

    // Events after their delta time.
    void channelEvent(int status, int channel, int data1);
    void channelEvent(int status, int channel, int data1, int data2);
    // A meta event whose text is converted to the 8-bit code page.
    void metaText(std::uint32_t deltaTicks, int kind, std::u16string_view text);
    void tempo(std::uint32_t deltaTicks, std::uint32_t microsecondsPerQuarter);
    void timeSignature(std::uint32_t deltaTicks, int numerator, int code);
    void keySignature(std::uint32_t deltaTicks, int signedCount);
    // The end of a track, deltaTicks after its last event.
    void endOfTrack(std::uint32_t deltaTicks);

    // The three System Exclusive messages at time 0 of a conductor track:
    // General MIDI on, master volume at maximum, master balance centred.
    void startupSystemExclusive();
    // The opening of a part track, all at delta 0: the name, the reverb depth
    // (when reverbLevel >= 0), pan 61, bank select 0/0, the program (0..127)
    // and the key signature.
    void partTrackOpening(std::u16string_view name, int channel, int reverbLevel, int program, int keySignedCount);

    // True while no write, seek or position query has failed.
    bool ok() const;

private:
    std::FILE* file_;
    std::vector<std::int64_t> lengthPositions_;
    std::vector<std::int64_t> endPositions_;
    bool failed_ = false;
};

// The 8-bit bytes of a meta event's text (Windows-1252; characters it does
// not hold become '?').
std::string midiMetaTextBytes(std::u16string_view text);

}  // namespace cx
