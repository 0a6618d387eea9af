/*
 * Writes Standard MIDI File data to an open stream, from single bytes up to whole events.
 * Fixed-width numbers go out through byte(), delta times and text lengths through
 * writeVarLenQuantity. A caller writes the header, then for each track beginTrack, the events and
 * endOfTrack, and calls patchTrackLengths after the last one. The two position vectors tie those
 * calls together with one entry per track, and failed position queries and seeks gather in failed_
 * for ok().
 */
#include "playback/midi_file_output.h"

#include "common/file_helpers.h"
#include "score/text_encoding.h"

namespace cx {

// Groups are collected lowest first and written in reverse; all but the last byte written carry
// the 0x80 continuation bit. 200 is stored as 0x48, 0x81 and goes out as 81 48, returning 2. Bits
// above the low 28 are dropped, so four bytes suffice.
int writeVarLenQuantity(std::FILE* file, std::uint32_t value) {
    value &= 0x0FFFFFFF;
    std::uint8_t bytes[4];
    int n = 0;
    bytes[n++] = static_cast<std::uint8_t>(value & 0x7F);
    while ((value >>= 7) != 0) bytes[n++] = static_cast<std::uint8_t>(0x80 | (value & 0x7F));
    for (int i = n - 1; i >= 0; --i) fileWriteByte(file, bytes[i]);
    return n;
}

int clocksPerClick(int numerator, int code) {
    const int shift = 7 - code;
    const int u = shift >= 0 && shift < 31 ? 1 << shift : 1;
    // u is the denominator: code 5 gives 4 and so 24 clocks. From eighths on, a numerator
    // divisible by three clicks once per three notes: 6/8 gives 288 / 8 = 36, 4/8 gives 24.
    if (u < 8) return 96 / u;
    return (numerator % 3 == 0 ? 288 : 192) / u;
}

int clampMidiVelocity(int velocity) {
    // A note-on with velocity 0 means note-off in MIDI, hence the minimum of 1.
    if (velocity <= 0) return 1;
    return velocity > 127 ? 127 : velocity;
}

std::uint32_t tempoMicroseconds(int quarterNotesPerMinute) {
    // 120 gives 500000; tempos of 1 to 3 overflow 24 bits and end up at the cap.
    const std::uint32_t perQuarter = 60000000u / static_cast<std::uint32_t>(quarterNotesPerMinute < 1 ? 1 : quarterNotesPerMinute);
    return perQuarter > 0xFFFFFFu ? 0xFFFFFFu : perQuarter;
}

std::string midiMetaTextBytes(std::u16string_view text) { return wideToAnsi(text); }

void MidiFileOutput::byte(int value) { fileWriteByte(file_, value & 0xFF); }

void MidiFileOutput::be16(int value) {
    byte(value >> 8);
    byte(value);
}

void MidiFileOutput::be24(std::uint32_t value) {
    byte(static_cast<int>(value >> 16));
    byte(static_cast<int>(value >> 8));
    byte(static_cast<int>(value));
}

void MidiFileOutput::be32(std::uint32_t value) {
    byte(static_cast<int>(value >> 24));
    be24(value);
}

void MidiFileOutput::header(int trackCount) {
    be32(0x4D546864);  // "MThd"
    be32(6);
    be16(1);
    be16(trackCount);
    be16(kMidiTicksPerQuarter);
}

void MidiFileOutput::beginTrack() {
    be32(0x4D54726B);  // "MTrk"
    const std::int64_t at = fileTell(file_);
    if (at < 0) failed_ = true;
    // Both vectors grow together so that index i means the same track; -1 marks a track not yet
    // ended.
    lengthPositions_.push_back(at);
    endPositions_.push_back(-1);
    be32(0);
}

void MidiFileOutput::endOfTrack(std::uint32_t deltaTicks) {
    delta(deltaTicks);
    byte(0xFF);
    byte(kMetaEndOfTrack);
    byte(0);
    const std::int64_t at = fileTell(file_);
    if (at < 0 || endPositions_.empty()) {
        failed_ = true;
        return;
    }
    endPositions_.back() = at;
}

void MidiFileOutput::patchTrackLengths() {
    const std::int64_t end = fileTell(file_);
    for (std::size_t i = 0; i < lengthPositions_.size(); ++i) {
        const std::int64_t at = lengthPositions_[i];
        const std::int64_t stop = endPositions_[i];
        // The second test also catches the -1 of a track that was never ended.
        if (at < 0 || stop < at + 4) {
            failed_ = true;
            continue;
        }
        if (fileSeek(file_, at)) {
            failed_ = true;
            continue;
        }
        // With the field at 18 and the track ending at 32, the length is 32 - 18 - 4 = 10.
        be32(static_cast<std::uint32_t>(stop - at - 4));
    }
    // Back to the end, so that later writes do not overwrite the first tracks.
    if (end < 0 || fileSeek(file_, end)) failed_ = true;
}

void MidiFileOutput::channelEvent(int status, int channel, int data1) {
    // Channels count from 1 here and from 0 in the file: 0xB0 on channel 10 becomes 0xB9.
    byte((status & 0xF0) | ((channel - 1) & 0x0F));
    byte(data1 & 0x7F);
}

void MidiFileOutput::channelEvent(int status, int channel, int data1, int data2) {
    channelEvent(status, channel, data1);
    byte(data2 & 0x7F);
}

void MidiFileOutput::metaText(std::uint32_t deltaTicks, int kind, std::u16string_view text) {
    // Converted first because the length field counts the converted bytes, not UTF-16 units.
    const std::string bytes = midiMetaTextBytes(text);
    delta(deltaTicks);
    byte(0xFF);
    byte(kind);
    writeVarLenQuantity(file_, static_cast<std::uint32_t>(bytes.size()));
    if (!bytes.empty()) fileWrite(file_, bytes.data(), bytes.size());
}

void MidiFileOutput::tempo(std::uint32_t deltaTicks, std::uint32_t microsecondsPerQuarter) {
    delta(deltaTicks);
    byte(0xFF);
    byte(kMetaTempo);
    byte(3);
    be24(microsecondsPerQuarter > 0xFFFFFFu ? 0xFFFFFFu : microsecondsPerQuarter);
}

void MidiFileOutput::timeSignature(std::uint32_t deltaTicks, int numerator, int code) {
    delta(deltaTicks);
    byte(0xFF);
    byte(kMetaTimeSignature);
    byte(4);
    byte(numerator);
    // The file stores the denominator as a power of two: code 5 gives 2, a quarter.
    byte(7 - code);
    byte(clocksPerClick(numerator, code));
    byte(8);
}

void MidiFileOutput::keySignature(std::uint32_t deltaTicks, int signedCount) {
    delta(deltaTicks);
    byte(0xFF);
    byte(kMetaKeySignature);
    byte(2);
    // Negative counts are flats, stored in two's complement: -3 becomes 0xFD. The 0 after it means
    // major.
    byte(signedCount);
    byte(0);
}

void MidiFileOutput::startupSystemExclusive() {
    static constexpr std::uint8_t kMessages[] = {
        0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7,                    // General MIDI on
        0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x01, 0x7F, 0x7F, 0xF7,        // master volume
        0x00, 0xF0, 0x07, 0x7F, 0x7F, 0x04, 0x02, 0x00, 0x40, 0xF7,        // master balance
    };
    fileWrite(file_, kMessages, sizeof kMessages);
}

void MidiFileOutput::partTrackOpening(std::u16string_view name, int channel, int reverbLevel, int program,
                                      int keySignedCount) {
    metaText(0, kMetaTrackName, name);
    if (reverbLevel >= 0) {
        delta(0);
        channelEvent(0xB0, channel, 91, reverbLevel);
    }
    delta(0);
    channelEvent(0xB0, channel, 10, 61);
    delta(0);
    // Bank select has to precede the program change, which is what puts the chosen bank into
    // effect.
    channelEvent(0xB0, channel, 0, 0);
    delta(0);
    channelEvent(0xB0, channel, 32, 0);
    delta(0);
    channelEvent(0xC0, channel, program);
    keySignature(0, keySignedCount);
}

bool MidiFileOutput::ok() const { return !failed_ && file_ != nullptr && fileStreamOk(file_); }

}  // namespace cx
